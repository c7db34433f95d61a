/*
 * Checks the Markdown link written for a stored picture, from the relative path up to the inserted
 * text. The path tests compare plain strings and touch no files. The last test loads a real file
 * into a document, replaces a selection with the link and looks at text, caret, unsaved state,
 * status line and notification.
 */
#include "src/document/image/image_link.h"

#include "src/document/document_view.h"
#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/code_editor.h"
#include "src/kit/notification_stack.h"

#include "tests/document/image/image_fixtures.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace scrivlet;
using scrivlet::image::image_link_text;
using scrivlet::image::relative_link_path;

namespace {

// One row: the document's folder, the picture's path and the link path expected between them.
struct LinkCase {
    const char* folder;
    const char* image;
    const char* link;
};

} // namespace

// The path climbs to the common ancestor and then descends: from `/c/notes/a/b` to
// `/c/other/x.png` only `/c` is shared, which takes three steps up. Spaces, parentheses and
// percent signs are escaped because they would break or alter a Markdown link, while Chinese
// characters stay readable. An invalid byte becomes the replacement character, identical paths
// give an empty link, and an image path that is already relative is kept.
TEST(RelativeLinkPathTest, ClimbsDescendsAndEscapes)
{
    const LinkCase cases[] = {
        {"/c/notes", "/c/notes/assets/image.png", "assets/image.png"},
        {"/c/notes", "/c/notes/assets/image-2.png", "assets/image-2.png"},
        {"/c/notes/", "/c/notes/assets//image.png", "assets/image.png"},
        {"/c/notes/sub", "/c/notes/pic.png", "../pic.png"},
        {"/c/notes/a/b", "/c/other/x.png", "../../../other/x.png"},
        {"/c/notes", "/c/notes/my pics (old)/a.png", "my%20pics%20%28old%29/a.png"},
        {"/c/notes", "/c/notes/assets/100% (1).png", "assets/100%25%20%281%29.png"},
        {"/c/notes", "/c/notes/图片/猫 咪.png", "图片/猫%20咪.png"},
        {"/c/notes", "/c/notes/assets/bad\xff.png", "assets/bad\xEF\xBF\xBD.png"},
        {"/c/notes", "/c/notes", ""},
        {"/c/notes", "assets/image.png", "assets/image.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relative_link_path(c.folder, c.image), c.link) << c.folder << " | " << c.image;
}

// Only the folder is resolved against the working directory; a relative image path comes back
// unchanged.
TEST(RelativeLinkPathTest, RelativeFolderIsTakenFromTheWorkingDirectory)
{
    const fs::path working = fs::current_path();
    EXPECT_EQ(relative_link_path("notes", working / "notes" / "assets" / "image.png"), "assets/image.png");
    EXPECT_EQ(relative_link_path(working / "notes", "../pic.png"), "../pic.png");
}

// The alt text does not depend on the file name, and an empty path still yields a complete link.
TEST(ImageLinkTextTest, AlwaysUsesTheSameAltText)
{
    EXPECT_EQ(image_link_text("/c/notes", "/c/notes/assets/image.png"), "![图片](assets/image.png)");
    EXPECT_EQ(image_link_text("/c/notes", "/c/notes"), "![图片]()");
}

TEST(InsertImageLinkTest, ReplacesTheSelectionAndMarksTheDocumentUnsaved)
{
    const fs::path root = test::fresh_folder("link-insert");
    // Points the profile into this test's folder. The variable belongs to the whole process, so it
    // is unset at the end to keep later tests from seeing a folder that has been removed.
    setenv("SCRIVLET_PROFILE_DIR", (root / "profile").c_str(), 1);
    const fs::path document_path = root / "note.md";
    test::write_bytes(document_path, "before REPLACE after");
    auto loaded = read_text_file(document_path);
    ASSERT_TRUE(loaded.has_value());
    DocumentSource source;
    // The source holds only a pointer to the loaded file, so `loaded` must stay alive while the
    // document is built from it.
    source.loaded = &*loaded;
    TextDocument document(std::move(source));
    QWidget window;
    window.resize(600, 400);
    window.show();

    // "before " takes bytes 0 to 6, so 7 to 14 covers exactly `REPLACE`.
    document.editor()->select({7, 14});
    image::insert_image_link(document, root, root / "assets" / "image.png", &window);

    const std::string link = "![图片](assets/image.png)";
    EXPECT_EQ(document.editor_text(), "before " + link + " after");
    // Start and end are equal: the caret stands behind the link with nothing selected. Offsets
    // count UTF-8 bytes, so the link's 23 characters take 27 bytes and the caret is at 34.
    EXPECT_EQ(document.editor()->selection().start, 7 + link.size());
    EXPECT_EQ(document.editor()->selection().end, 7 + link.size());
    EXPECT_TRUE(document.is_dirty());
    // The status line counts characters instead of bytes: 7 before the link, 23 in it and 6 after
    // it make 36.
    EXPECT_EQ(document.status_texts().left, "36 字符 · 7 词 · 1 行");
    // The notification is looked up through the same window that was passed to the insertion.
    EXPECT_EQ(kit::NotificationStack::for_window(&window)->visible_texts(), QStringList{QStringLiteral("图片已插入")});
    unsetenv("SCRIVLET_PROFILE_DIR");
    fs::remove_all(root);
}
