#include "src/document/document_body.h"
#include "src/document/document_view.h"
#include "src/document/text_document.h"
#include "src/kit/code_editor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QResizeEvent>
#include <QSplitter>

#include <cstdlib>
#include <vector>

namespace {

using namespace scrivlet;

DocumentSource small_table(ViewMode mode)
{
    DocumentSource source;
    source.text = "a,b\n1,2\n";
    source.untitled_number = 1;
    source.mode = mode;
    return source;
}

// A small table's body in a shown window of 1000 x 600 pixels.
struct ShownBody {
    explicit ShownBody(ViewMode mode) : view(small_table(mode))
    {
        body = new DocumentBody(view, new QLabel(QStringLiteral("a b")), &window);
        body->resize(1000, 600);
        window.resize(1000, 600);
        window.show();
    }

    TextDocument view;
    QWidget window;
    DocumentBody* body = nullptr;
};

// A derived view much narrower than the editor wants (a small table) still
// gets half of a split, so it does not start clipped.
TEST(DocumentBodyTest, SplitStartsHalfAndHalfWhateverThePanesAsk)
{
    ShownBody shown(ViewMode::Split);
    test::pump_events(10);

    const QList<int> sizes = shown.body->findChild<QSplitter*>()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_GT(sizes[1], 0);
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 2);
}

// Every width a widget is resized to, in order.
class WidthLog : public QObject {
public:
    explicit WidthLog(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<int> widths;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            widths.push_back(static_cast<QResizeEvent*>(event)->size().width());
        return false;
    }
};

// The editor's library wraps every line again at each new width: an editor
// that comes back to the width it had must not pass through the least width
// the splitter gives a hidden pane.
TEST(DocumentBodyTest, EditorComingBackFromTheDerivedViewKeepsItsWidth)
{
    for (const ViewMode mode : {ViewMode::Edit, ViewMode::Split}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ShownBody shown(mode);
        TextDocument& view = shown.view;
        test::process_posted_events();
        const int width = view.editor()->width();
        ASSERT_GT(width, 0);

        WidthLog log(view.editor());
        view.request_view_mode(ViewMode::Preview);
        test::process_posted_events();
        ASSERT_FALSE(view.editor()->isVisible());
        view.request_view_mode(mode);
        test::process_posted_events();

        ASSERT_TRUE(view.editor()->isVisible());
        for (const int seen : log.widths)
            EXPECT_EQ(seen, width);
        EXPECT_EQ(view.editor()->width(), width);
    }
}

} // namespace
