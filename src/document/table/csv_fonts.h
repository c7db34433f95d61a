#pragma once

#include "src/document/table/csv_table.h"

#include <QFont>

namespace scrivlet {

// The font the table draws its header fields (bold) or its data fields in.
QFont csv_cell_font(bool header);

// Measures texts in those fonts. Make it on the thread that measures: each
// call has fonts of its own, since a font's caches are not shared between
// threads.
CsvMeasure csv_font_measure();

} // namespace scrivlet
