#pragma once

#include <QByteArray>
#include <QImage>

#include <filesystem>
#include <string>
#include <string_view>

namespace scrivlet::test {

// A private folder per test, removed afterwards.
std::filesystem::path fresh_folder(const std::string& name);

void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);

// A small picture whose every pixel differs, with partial alpha.
QImage sample_picture(int width, int height);

// The picture encoded by Qt in `format` ("png", "jpg", "bmp" …).
QByteArray encode(const QImage& picture, const char* format);

// A 1 × 1 GIF.
QByteArray tiny_gif();

} // namespace scrivlet::test
