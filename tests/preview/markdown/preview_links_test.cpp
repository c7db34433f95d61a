#include "src/preview/markdown/preview_links.h"

#include "src/kit/code_editor.h"
#include "tests/preview/markdown/preview_fixture.h"
#include "tests/support/qt_test_support.h"

#include <QDesktopServices>
#include <QUrl>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::preview;

namespace {

// Receives what the desktop would have opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls the handler by its name as a string, so this has to stay a slot
    // called open.
    void open(const QUrl& url) { opened.push_back(url); }
};

class PreviewLinkTest : public test::PreviewFixture {};

} // namespace

TEST_F(PreviewLinkTest, AnchorsRevealTheirHeadingOrSaySoWhenMissing)
{
    const std::string text = "# Intro\n\ntext\n\n## Second Part\n";
    auto view = open("a.md", text);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> revealed;
    auto reveal = [&](std::uint64_t start, std::uint64_t end) { revealed.emplace_back(start, end); };
    // Blanks around the link and extra leading hashes are ignored. The target is matched in its
    // lower-case, hyphenated form, so "Second Part" answers to second-part.
    follow_markdown_link(*view, QStringLiteral(" #intro "), &window_, reveal);
    follow_markdown_link(*view, QStringLiteral("##second-part"), &window_, reveal);
    ASSERT_EQ(revealed.size(), 2u);
    // The range covers the heading's line without its newline: "# Intro" is bytes 0 to 7.
    EXPECT_EQ(revealed[0], (std::pair<std::uint64_t, std::uint64_t>{0, 7}));
    EXPECT_EQ(revealed[1].first, text.find("## Second"));

    // An unknown anchor and a bare hash both end in a notice, and reveal is not called.
    follow_markdown_link(*view, QStringLiteral("#nowhere"), &window_, reveal);
    follow_markdown_link(*view, QStringLiteral("#"), &window_, reveal);
    EXPECT_EQ(revealed.size(), 2u);
    EXPECT_EQ(notices(), (QStringList{QStringLiteral("找不到对应的标题"), QStringLiteral("找不到对应的标题")}));
}

TEST_F(PreviewLinkTest, FilesOpenThroughTheShellOrSayWhyNot)
{
    write(root_ / "docs" / "next doc.MD", "# next\n");
    write(root_ / "docs" / "plain.txt", "x\n");
    fs::create_directories(root_ / "docs" / "folder");
    auto view = open("a.md", "x\n");
    std::vector<fs::path> requested;
    // The document does not open other files itself but sends an event, which is collected here.
    // The subscription has to live until the last link is followed.
    auto subscription = view->events().subscribe([&](const DocumentEvent& event) {
        if (event.kind == DocumentEvent::Kind::OpenPath)
            requested.push_back(event.path);
    });
    // The %20 is decoded, the fragment is cut off and the upper-case ending still counts as
    // Markdown.
    follow_markdown_link(*view, QStringLiteral("next%20doc.MD#section"), &window_, {});
    // A relative link to a text file is refused, although the same file is accepted below as a
    // file URL.
    follow_markdown_link(*view, QStringLiteral("plain.txt"), &window_, {});
    follow_markdown_link(*view, QStringLiteral("missing.md"), &window_, {});
    follow_markdown_link(
        *view, QString::fromStdString("file://" + (root_ / "docs" / "plain.txt").string()), &window_, {});
    follow_markdown_link(*view, QString::fromStdString("file://" + (root_ / "docs" / "folder").string()), &window_, {});
    follow_markdown_link(*view, QStringLiteral("ftp://host/a.md"), &window_, {});
    EXPECT_EQ(requested,
        (std::vector<fs::path>{
            root_ / "docs" / "next doc.MD", root_ / "docs" / "plain.txt", root_ / "docs" / "folder"}));
    EXPECT_EQ(notices(),
        (QStringList{QStringLiteral("暂不支持打开该链接"), QStringLiteral("链接指向的文件不存在"),
            QStringLiteral("暂不支持打开该链接")}));
}

TEST_F(PreviewLinkTest, ExternalLinksGoToTheDesktopWithTheirCaseKept)
{
    UrlCatcher catcher;
    // Handlers are registered for the whole process and point at a local object, so they are
    // removed again before the test ends.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("tel"), &catcher, "open");
    auto view = open("a.md", "x\n");
    follow_markdown_link(*view, QStringLiteral("HTTPS://Example.com/Path?Q=1"), &window_, {});
    follow_markdown_link(*view, QStringLiteral("tel:1234"), &window_, {});
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
    ASSERT_EQ(catcher.opened.size(), 2);
    // QUrl puts the scheme in lower case, which is why HTTPS reaches the https handler; path and
    // query keep their letters.
    EXPECT_EQ(catcher.opened[0].path(), QStringLiteral("/Path"));
    EXPECT_EQ(catcher.opened[0].query(), QStringLiteral("Q=1"));
    EXPECT_EQ(catcher.opened[1].toString(), QStringLiteral("tel:1234"));
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(PreviewLinkTest, TaskToggleRewritesTheMarkerAsTyped)
{
    const std::string text = "- [ ] a\n- [X] b é\n";
    auto view = open("a.md", text);
    // The first line takes bytes 0 to 8, so the second box is 10 to 13 and the selection 14 to 16
    // covers "b ". A marker is replaced by one of equal length, so these offsets hold after the
    // toggle.
    view->editor()->select({14, 16});
    ASSERT_TRUE(toggle_task_checkbox(*view, 2, 5, true));
    EXPECT_EQ(view->editor_text(), "- [x] a\n- [X] b é\n");
    EXPECT_EQ(view->editor()->selection(), (kit::ByteRange{14, 16})) << "the selection stays";
    EXPECT_TRUE(view->is_dirty());
    ASSERT_TRUE(toggle_task_checkbox(*view, 10, 13, false));
    EXPECT_EQ(view->editor_text(), "- [x] a\n- [ ] b é\n");

    // The é takes bytes 16 and 17, so inside is 17 and the range 15 to 17 would cut the character
    // in two.
    const std::uint64_t inside = text.find("é") + 1;
    EXPECT_FALSE(toggle_task_checkbox(*view, inside - 2, inside, true));
    // A reversed range and one ending past the text are refused as well, and the text stays as it
    // was.
    EXPECT_FALSE(toggle_task_checkbox(*view, 5, 2, true));
    EXPECT_FALSE(toggle_task_checkbox(*view, 2, text.size() + 1, true));
    EXPECT_EQ(view->editor_text(), "- [x] a\n- [ ] b é\n");
}

#include "preview_links_test.moc"
