#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::exporting {

// Reads the objects of a PDF through its cross-reference table and appends
// one incremental update that replaces some of them. It reads what our own
// writer produces (a classic table, one object per "N 0 obj"); anything it
// cannot find reads as absent, never as an error.
class PdfFile {
public:
    explicit PdfFile(std::string bytes);

    // The text between "<<" and ">>" of the object's dictionary.
    std::optional<std::string_view> dictionary(int object) const;
    // The stream's bytes, inflated when its filter is FlateDecode.
    std::optional<std::string> stream(int object) const;
    // The catalog's object number.
    std::optional<int> root() const;
    // The page objects in page order.
    std::vector<int> pages() const;

    // A new body for an object: the dictionary text (without "<<" ">>").
    void replace(int object, std::string dictionary);
    // A new stream for an object, written compressed.
    void replace_stream(int object, std::string_view dictionary, std::string_view content);

    // The bytes with the replacements appended as an incremental update;
    // unchanged when there are none or the file cannot be read.
    std::string finish() &&;

private:
    std::optional<std::size_t> object_offset(int object) const;
    void read_cross_references();
    void collect_pages(int node, int depth, std::vector<int>& pages) const;

    std::string bytes_;
    std::string trailer_;
    std::size_t previous_xref_ = 0;
    std::map<int, std::size_t> offsets_;
    std::map<int, std::string> replaced_;
};

// A dictionary entry's value as written ("12 0 R", "/FlateDecode", "[...]",
// "<<...>>"), or absent.
std::optional<std::string_view> dictionary_entry(std::string_view dictionary, std::string_view key);
// The object number of an indirect reference "N 0 R".
std::optional<int> reference_target(std::string_view value);

} // namespace scrivlet::exporting
