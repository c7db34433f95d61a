#pragma once

#include <QPaintDevice>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace scrivlet::exporting {

class PdfFile;

// A paint device that draws nothing and records the text of every text
// item a painter hands to its engine, in painting order. It takes the
// metrics and engine features of a model device, so that a painter splits
// text into the same items for it as for the model.
class TextItemRecorder final : public QPaintDevice {
public:
    explicit TextItemRecorder(const QPaintDevice& model);
    ~TextItemRecorder() override;

    QPaintEngine* paintEngine() const override;
    const std::vector<QString>& texts() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
    std::map<PaintDeviceMetric, int> metrics_;
};

// Qt's PDF writer names each glyph by the lowest code point its font maps
// to it (a radical for 长, 戶 for 户) and garbles its character maps past a
// hundred ranges. This rewrites the character map of every font from the
// texts the painter drew (as recorded, in the same order), matched with the
// glyph codes of the pages' text objects. A glyph two characters share is
// named by the one it shows most; its other showings carry their own
// character as marked content ("ActualText"). Nothing changes when the two
// do not line up. Linear in the size of the pages' content; the export
// tests read the text layer back with poppler.
void name_glyphs_by_painted_text(PdfFile& pdf, const std::vector<QString>& painted);

} // namespace scrivlet::exporting
