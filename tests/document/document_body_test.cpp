#include "src/document/document_body.h"
#include "src/document/document_view.h"
#include "src/document/text_document.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSplitter>

#include <cstdlib>

namespace {

using namespace scrivlet;

// A derived view much narrower than the editor wants (a small table) still
// gets half of a split, so it does not start clipped.
TEST(DocumentBodyTest, SplitStartsHalfAndHalfWhateverThePanesAsk)
{
    DocumentSource source;
    source.text = "a,b\n1,2\n";
    source.untitled_number = 1;
    source.mode = ViewMode::Split;
    TextDocument view(std::move(source));
    QWidget window;
    auto* body = new DocumentBody(view, new QLabel(QStringLiteral("a b")), &window);
    body->resize(1000, 600);
    window.resize(1000, 600);
    window.show();
    test::pump_events(10);

    const QList<int> sizes = body->findChild<QSplitter*>()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_GT(sizes[1], 0);
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 2);
}

} // namespace
