#pragma once

#include <functional>
#include <string>

class QDialog;
class QWidget;

namespace scrivlet {

// The replace-all dialog of CSV documents: a find text and its replacement,
// both taken literally. Every opening starts empty; confirming closes the
// dialog and hands both texts over exactly as typed.
QDialog* open_csv_replace_all_dialog(QWidget* window,
                                     std::function<void(const std::string& find, const std::string& replacement)> on_confirm);

} // namespace scrivlet
