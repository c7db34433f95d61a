/*
 * Drives the shell through a window to check how it treats pictures, both as documents of their
 * own and as something to insert into a Markdown note. A test writes its files, opens a window,
 * dispatches an action, then reads back the notices, the editor text and the disk. Insertion tries
 * the clipboard first and falls back to a file picker, whose fileSelected signal finishes the job.
 * The clipboard belongs to the whole application, so it has to be filled before insert_image()
 * runs and is emptied after each test.
 */
#include "src/app/app_shell.h"
#include "src/app/main_window.h"
#include "src/document/document_view.h"
#include "src/document/image/image_document.h"
#include "src/document/image/image_view.h"
#include "src/kit/code_editor.h"

#include "tests/app/shell_fixture.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QMimeData>

namespace fs = std::filesystem;

namespace scrivlet::test {
namespace {

// Encodes a picture in memory, so the tests need no sample files. The size is what tells one
// picture from another later, as when a written file is decoded and compared with QSize(4, 3).
QByteArray png_bytes(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    picture.fill(QColor(10, 200, 30, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(picture);
    return bytes;
}

std::string as_string(const QByteArray& bytes)
{
    // The explicit size matters because PNG data contains zero bytes: a string built from the
    // pointer alone would end at the first one.
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The clipboard takes ownership of the object, so callers pass one made with new and must not
// delete it.
void put_on_clipboard(QMimeData* mime)
{
    QGuiApplication::clipboard()->setMimeData(mime);
}

class ImageShellTest : public ShellTest {
protected:
    void TearDown() override
    {
        // The clipboard outlives the window and the fixture. A picture left there would be picked
        // up by the next test that inserts one in the same process.
        QGuiApplication::clipboard()->clear();
        ShellTest::TearDown();
    }

    // The status text of the viewer on screen, or nothing when none shows.
    std::optional<QString> shown_viewer_status()
    {
        // Rendering and then handling events lets the viewer catch up with the selected tab before
        // its label is read.
        window_->render();
        pump_events(5);
        // A window with several image tabs can hold several viewers, so visibility decides which
        // one is meant.
        for (auto* viewer : window_->findChildren<QWidget*>(QStringLiteral("image-view"))) {
            if (viewer->isVisible())
                return viewer->findChild<QLabel*>(QStringLiteral("image-status"))->text();
        }
        // No viewer is kept apart from a viewer whose status is empty, so comparing with an
        // expected text fails when the editor is on screen instead.
        return std::nullopt;
    }

    // A dialog that exists but is hidden counts as none, so nullptr means that the user sees no
    // picker.
    QFileDialog* image_picker() const
    {
        for (auto* picker : window_->findChildren<QFileDialog*>(QStringLiteral("insert-image-dialog"))) {
            if (picker->isVisible())
                return picker;
        }
        return nullptr;
    }

    void insert_image()
    {
        shell().dispatch(Action(ActionType::InsertImage));
        pump_events(5);
    }

    TextDocument& open_note()
    {
        // "# Title" and two line breaks take 9 characters, so the empty selection {9, 9} puts the
        // caret right before "text". An inserted link must therefore appear between the blank line
        // and that word.
        open_window({write_file("note.md", "# Title\n\ntext")});
        TextDocument* document = &active_text();
        document->editor()->select({9, 9});
        return *document;
    }
};

TEST_F(ImageShellTest, ImageFilesOpenInTheViewerWhateverTheMode)
{
    const QByteArray png = png_bytes(30, 20);
    // JPEG has no alpha channel, so the picture shared by these encoders is opaque, unlike the one
    // from png_bytes().
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    auto encoded = [&](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(picture);
        return as_string(bytes);
    };
    // The upper-case extension in the first entry shows that the file type is recognised whatever
    // the case of its name.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.PNG", as_string(png)},
        {"b.jpg", encoded("jpg")},
        {"c.webp", encoded("webp")},
        {"d.bmp", encoded("bmp")},
        {"e.ico", encoded("ico")},
        {"f.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)"},
    };
    std::vector<fs::path> paths;
    for (const auto& [name, bytes] : files)
        paths.push_back(write_file(name, bytes));
    open_window(paths);
    // The loop below selects tabs by the index of the file, so a missing tab has to stop the test
    // here.
    ASSERT_EQ(shell().tab_count(), files.size());

    for (std::size_t i = 0; i < files.size(); ++i) {
        shell().tabs_controller().select_tab(i);
        EXPECT_EQ(shell().active_document()->kind(), DocumentKind::Image);
        // An SVG has no pixel size or zoom in its status, only the word for a vector image; the
        // others all report 30×20 at 100%.
        const QString expected = files[i].first == "f.svg" ? QStringLiteral("f.svg · 矢量")
                                                           : QString::fromStdString(files[i].first) + " · 30×20 · 100%";
        EXPECT_EQ(shown_viewer_status(), expected);
    }
    // The loop ended on the last tab, f.svg. Asking for split mode there must neither replace the
    // viewer nor bring up the editor pane.
    shell().dispatch(Action(ActionType::ModeSplit));
    EXPECT_EQ(shown_viewer_status(), QStringLiteral("f.svg · 矢量"));
    EXPECT_FALSE(window_->findChild<QWidget*>(QStringLiteral("editor-pane"))->isVisible());

    shell().dispatch(Action(ActionType::SaveFile));
    EXPECT_TRUE(notices().contains(QStringLiteral("图片文件不支持编辑保存")));
    EXPECT_EQ(read_file(paths[0]), as_string(png));
}

// A picture has no text for the text tools: they change neither the file
// nor what the tab shows, even for an SVG that is XML underneath.
TEST_F(ImageShellTest, TextToolsLeaveAPictureAsItIs)
{
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)";
    const fs::path path = write_file("f.svg", svg);
    open_window({path});
    shell().dispatch(Action(ActionType::FormatDocument));
    // Comparing the whole list also shows that formatting raised this one notice and no other.
    EXPECT_EQ(notices(), QStringList{QStringLiteral("该格式暂不支持格式化")});
    shell().dispatch(Action(ActionType::LargeSearch));
    shell().dispatch(Action(ActionType::ReplaceAll));
    EXPECT_EQ(shown_viewer_status(), QStringLiteral("f.svg · 矢量"));
    EXPECT_EQ(shell().active_document()->text_document(), nullptr) << "a picture has no editor and no find bar";
    EXPECT_EQ(dialog(QStringLiteral("replace-all-dialog")), nullptr);
    EXPECT_FALSE(shell().active_document()->is_dirty());
    EXPECT_EQ(read_file(path), svg);
}

TEST_F(ImageShellTest, LargeAndVanishedImagesStillOpenAsImages)
{
    // 21 MiB of content must not turn the picture into some other kind of document: the name
    // decides, not the size.
    const fs::path big = sized_file("big.png", 21ULL * 1024 * 1024);
    const fs::path gone = write_file("gone.png", as_string(png_bytes(3, 3)));
    open_window({big, gone});
    EXPECT_EQ(shell().document_at(0)->kind(), DocumentKind::Image);
    ASSERT_NE(dynamic_cast<image::ImageDocument*>(shell().document_at(0)), nullptr);

    // Reopened from the session after its file was deleted.
    window_.reset();
    // The window is closed before the file goes, and open_window() without paths then has only the
    // session to restore the two tabs from.
    fs::remove(gone);
    open_window();
    ASSERT_EQ(shell().tab_count(), 2U);
    shell().tabs_controller().select_tab(1);
    // The deleted file keeps its tab and its viewer. The status shows no pixel size, although the
    // file was 3×3 while it existed.
    EXPECT_EQ(shown_viewer_status(), QStringLiteral("gone.png · 矢量"));
}

TEST_F(ImageShellTest, UntitledDocumentIsAskedToBeSavedFirst)
{
    open_window();
    shell().dispatch(Action(ActionType::NewFile));
    // A valid picture is on the clipboard, so the refusal can only come from the document having
    // no file yet, and so no folder beside which "assets" could be made.
    put_on_clipboard([] {
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("image/png"), png_bytes(2, 2));
        return mime;
    }());
    insert_image();
    EXPECT_EQ(notices(), QStringList{QStringLiteral("请先保存文档，再插入图片")});
    EXPECT_EQ(image_picker(), nullptr);
    EXPECT_EQ(active_text().editor_text(), "");
}

TEST_F(ImageShellTest, ClipboardPictureIsWrittenIntoAssetsAndLinked)
{
    TextDocument& document = open_note();
    fs::create_directories(docs() / "assets");
    // The name image.png is occupied, so the picture must go to the next free one, image-1.png,
    // and leave the existing file alone.
    write_file("assets/image.png", "taken");
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png_bytes(4, 3));
    put_on_clipboard(mime);

    insert_image();
    EXPECT_EQ(document.editor_text(), "# Title\n\n![图片](assets/image-1.png)text");
    EXPECT_TRUE(document.is_dirty());
    EXPECT_EQ(notices(), QStringList{QStringLiteral("图片已插入")});
    // Decoding the written file and finding 4×3 proves that it holds the clipboard's picture.
    EXPECT_EQ(QImage(QString::fromStdString((docs() / "assets" / "image-1.png").string())).size(), QSize(4, 3));
    EXPECT_EQ(image_picker(), nullptr);
}

TEST_F(ImageShellTest, WithoutAPictureThePickedFileIsCopiedAndLinked)
{
    TextDocument& document = open_note();
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("only text"));
    put_on_clipboard(mime);

    insert_image();
    QFileDialog* picker = image_picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("插入图片"));
    EXPECT_EQ(picker->nameFilters(), QStringList{QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg)")});
    // Opening the picker alone creates no folder; that waits until a file has been chosen.
    EXPECT_FALSE(fs::exists(docs() / "assets"));

    // The copy gets the base name "image" and a lower-case extension, so the link has no space to
    // escape. The content is not a real JPEG, which shows that the bytes are copied without being
    // decoded.
    const fs::path picked = write_file("pictures/Holiday Photo.JPG", "jpeg bytes");
    // Emitting the signal stands in for the user's choice, so the dialog itself need not be
    // operated.
    emit picker->fileSelected(QString::fromStdString(picked.string()));
    pump_events(5);
    EXPECT_EQ(read_file(docs() / "assets" / "image.jpg"), "jpeg bytes");
    EXPECT_EQ(document.editor_text(), "# Title\n\n![图片](assets/image.jpg)text");
    EXPECT_EQ(notices(), QStringList{QStringLiteral("图片已插入")});
}

TEST_F(ImageShellTest, PickedFileGoesToTheDocumentActiveWhenThePickerCloses)
{
    const fs::path first = write_file("first.md", "one");
    const fs::path second = write_file("sub/second.md", "two");
    const fs::path picture = write_file("pic.png", as_string(png_bytes(2, 2)));
    open_window({first, second});
    shell().tabs_controller().select_tab(0);
    insert_image();
    QFileDialog* picker = image_picker();
    ASSERT_NE(picker, nullptr);

    // The tab changes while the picker is open. The target is looked up when the file arrives, so
    // the link and the copy belong to the second document, with "assets" next to it in "sub".
    shell().tabs_controller().select_tab(1);
    emit picker->fileSelected(QString::fromStdString(picture.string()));
    pump_events(5);
    EXPECT_EQ(text_at(0).editor_text(), "one");
    EXPECT_EQ(text_at(1).editor_text(), "![图片](assets/image.png)two");
    EXPECT_TRUE(fs::exists(docs() / "sub" / "assets" / "image.png"));

    // An image document has no text to link from: nothing is written.
    open_window({picture});
    // Called directly because an image document never gets as far as showing the picker, as the
    // insert_image() call below confirms.
    shell().export_images().copy_picked_image(picture);
    EXPECT_EQ(notices(), QStringList{QStringLiteral("图片文件不支持插入图片")});
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png_bytes(2, 2));
    put_on_clipboard(mime);
    insert_image();
    EXPECT_EQ(image_picker(), nullptr);
    // The picture lies directly in docs(), so a copy made for it would have landed here; the
    // earlier one went to sub/assets.
    EXPECT_FALSE(fs::exists(docs() / "assets"));
    EXPECT_FALSE(shell().active_document()->is_dirty());
    EXPECT_FALSE(notices().contains(QStringLiteral("图片已插入")));
}

TEST_F(ImageShellTest, FailuresFallBackToThePickerOrReportTheCopy)
{
    TextDocument& document = open_note();
    // "assets" is taken by a file: the clipboard picture cannot be written,
    // so the picker opens without a message.
    write_file("assets", "not a folder");
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png_bytes(2, 2));
    put_on_clipboard(mime);
    insert_image();
    ASSERT_NE(image_picker(), nullptr);
    EXPECT_TRUE(notices().isEmpty());

    // The same obstacle is reported this time: the user picked this file, and there is no further
    // source to fall back to.
    shell().export_images().copy_picked_image(write_file("pic.png", as_string(png_bytes(2, 2))));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("图片复制失败")});
    // The link is inserted only once the file is in place, so a failed copy leaves the text and
    // the dirty mark untouched.
    EXPECT_EQ(document.editor_text(), "# Title\n\ntext");
    EXPECT_FALSE(document.is_dirty());
}

TEST_F(ImageShellTest, UndecodableClipboardPngOpensThePicker)
{
    open_note();
    auto* mime = new QMimeData;
    // The type announces a PNG but the data does not decode. That is treated like having no
    // picture, and is found out before the "assets" folder is created.
    mime->setData(QStringLiteral("image/png"), QByteArray("garbage"));
    put_on_clipboard(mime);
    insert_image();
    EXPECT_NE(image_picker(), nullptr);
    EXPECT_FALSE(fs::exists(docs() / "assets"));
}

} // namespace
} // namespace scrivlet::test
