// The main window as it opens, how its bands share a larger window, and the display.
#include "support/app_test_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace talmira_test;

namespace {

bool is_grey(const QColor &colour) {
    return colour.hsvSaturation() < 30 && colour.value() > 64 && colour.value() < 224;
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Without this, closing a test's window would let the application quit before the next
        // test opens its own.
        QApplication::setQuitOnLastWindowClosed(false);
        // Closing writes the pattern history into the working directory.
        QVERIFY(QDir::setCurrent(work_dir.path()));
        // A copy's speech may still run when a test closes the window.
        boxes.answer("Confirm Exit", QMessageBox::Yes);
    }

    // Each window starts from an empty clipboard, whatever the test before it copied.
    void init() {
        QGuiApplication::clipboard()->clear();
        // The clear is read back through the clipboard, so the test waits until the read shows it
        // empty before the window can take anything left over.
        QTRY_VERIFY(QGuiApplication::clipboard()->text().isEmpty());
        // The window must delete itself once closed, because cleanup waits for this guarded
        // pointer to turn null.
        app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
    }

    void cleanup() {
        if (app)
            app->close();
        // A window that stays alive for ten seconds after close fails the test rather than leaking
        // into the next one.
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
    }

    void opens_with_start_values() {
        QCOMPARE(app->windowTitle(), QString("Talmira"));
        QCOMPARE(app->size(), QSize(900, 500));
        auto *voice = widget<QLineEdit>(app, "voice_entry");
        QCOMPARE(voice->text(), QString("System Default"));
        // The voice text must be grey, not the palette's near-black or near-white; on failure the
        // message gives the colour's name, for example #808080.
        QVERIFY2(is_grey(voice->palette().color(QPalette::Text)),
                 qPrintable(voice->palette().color(QPalette::Text).name()));
        QCOMPARE(widget<QLineEdit>(app, "rate_entry")->text(), QString("175"));
        QCOMPARE(widget<QLineEdit>(app, "regex_entry")->text(), QString("(.*)"));
        QVERIFY(widget<QCheckBox>(app, "auto_speak_checkbox")->isChecked());
        QVERIFY(!widget<QCheckBox>(app, "clear_clipboard_checkbox")->isChecked());
        QCOMPARE(widget<QPlainTextEdit>(app, "text_area")->toPlainText(), QString());
    }

    void shows_its_texts() {
        QStringList labels;
        // Every label in the window is collected and sorted, so the comparison ignores creation
        // order but fails on any extra or missing label.
        for (const QLabel *label : app->findChildren<QLabel *>())
            labels << label->text();
        labels.sort();
        QCOMPARE(labels,
                 (QStringList{"Clipboard Content:", "Rate (wpm):", "Regex Filter:", "Voice:"}));
        QCOMPARE(widget<QPushButton>(app, "speak_button")->text(), QString("Speak Selected"));
        QCOMPARE(widget<QPushButton>(app, "stop_button")->text(), QString("Stop Speaking (ESC)"));
        QCOMPARE(widget<QCheckBox>(app, "clear_clipboard_checkbox")->text(),
                 QString("Clear clipboard after speaking"));
        QCOMPARE(widget<QCheckBox>(app, "auto_speak_checkbox")->text(),
                 QString("Auto-speak on copy"));
    }

    void bands_keep_their_order() {
        // x() and y() are relative to each widget's parent, so these checks compare positions
        // within the window's layout.
        const auto x = [this](const char *name) { return widget<QWidget>(app, name)->x(); };
        const auto y = [this](const char *name) { return widget<QWidget>(app, name)->y(); };
        QVERIFY(x("voice_entry") < x("rate_entry"));
        QVERIFY(x("regex_entry") < x("regex_history_dropdown"));
        QVERIFY(x("speak_button") < x("stop_button"));
        QVERIFY(x("stop_button") < x("auto_speak_checkbox"));
        QVERIFY(x("auto_speak_checkbox") < x("clear_clipboard_checkbox"));
        QVERIFY(y("voice_entry") < y("regex_entry"));
        QVERIFY(y("regex_entry") < y("text_area"));
        QVERIFY(y("text_area") < y("speak_button"));
        const QWidget *clear = widget<QWidget>(app, "clear_clipboard_checkbox");
        // right() is x plus width minus one, so the last checkbox must end no more than 25 pixels
        // from the window's right edge.
        QVERIFY(app->width() - clear->geometry().right() <= 25);
    }

    void widening_shares_the_extra_width() {
        const QMap<QString, QRect> before = geometries();
        grow_by(400, 0);
        const QMap<QString, QRect> after = geometries();
        const auto wider = [&](const QString &name) {
            return after[name].width() - before[name].width();
        };
        // Each band gives all its extra width to its stretching members, shared equally.
        QVERIFY2(qAbs(wider("voice_entry") - wider("rate_entry")) <= 1,
                 qPrintable(QString("%1 / %2").arg(wider("voice_entry")).arg(wider("rate_entry"))));
        // Together the two entries take all 400 pixels, for example 200 each; the one-pixel slack
        // allows an odd remainder from rounding.
        QVERIFY(qAbs(wider("voice_entry") + wider("rate_entry") - 400) <= 1);
        QCOMPARE(wider("regex_entry"), 400);
        // The dropdown keeps its width, so the regex entry alone takes the 400 pixels.
        QCOMPARE(wider("regex_history_dropdown"), 0);
        QVERIFY2(
            qAbs(wider("speak_button") - wider("stop_button")) <= 1,
            qPrintable(QString("%1 / %2").arg(wider("speak_button")).arg(wider("stop_button"))));
        QVERIFY(qAbs(wider("speak_button") + wider("stop_button") - 400) <= 1);
        QCOMPARE(wider("auto_speak_checkbox"), 0);
        QCOMPARE(wider("clear_clipboard_checkbox"), 0);
        QCOMPARE(wider("text_area"), 400);
        // Widening must change no height, including the labels', which geometries keys by their
        // text.
        for (const QString &name : before.keys())
            QVERIFY2(after[name].height() == before[name].height(), qPrintable(name));
    }

    void only_the_display_grows_in_height() {
        const QMap<QString, QRect> before = geometries();
        grow_by(0, 300);
        const QMap<QString, QRect> after = geometries();
        for (const QString &name : before.keys()) {
            // Only the display may take the 300 extra pixels; every other widget and label keeps
            // its height and width.
            const int taller = after[name].height() - before[name].height();
            QVERIFY2(taller == (name == "text_area" ? 300 : 0),
                     qPrintable(QString("%1 grew by %2").arg(name).arg(taller)));
            QVERIFY2(after[name].width() == before[name].width(), qPrintable(name));
        }
        // The button band stays at the bottom edge.
        QCOMPARE(after["speak_button"].y() - before["speak_button"].y(), 300);
    }

    void display_cannot_be_edited_data() {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("typed");
        // Only this row types text; every other row presses a key sequence and types nothing.
        QTest::newRow("typing") << int(QTextCursor::End) << QKeySequence() << QString("typed");
        QTest::newRow("new line") << int(QTextCursor::End) << QKeySequence(Qt::Key_Return)
                                  << QString();
        QTest::newRow("backspace")
            << int(QTextCursor::End) << QKeySequence(Qt::Key_Backspace) << QString();
        QTest::newRow("delete") << int(QTextCursor::Start) << QKeySequence(Qt::Key_Delete)
                                << QString();
        QTest::newRow("cut") << int(QTextCursor::Start) << QKeySequence(QKeySequence::Cut)
                             << QString();
        QTest::newRow("paste") << int(QTextCursor::End) << QKeySequence(QKeySequence::Paste)
                               << QString();
    }

    void display_cannot_be_edited() {
        QFETCH(int, cursor);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, typed);
        auto *display = widget<QPlainTextEdit>(app, "text_area");
        // The text reaches the display only through the clipboard poller, so the test waits up to
        // ten seconds for it to appear.
        copy_with_xclip("copied words");
        QTRY_COMPARE_WITH_TIMEOUT(display->toPlainText(), QString("copied words"), 10000);

        app->activateWindow();
        // Key events are sent to the focused display only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(app));
        display->setFocus();
        display->moveCursor(QTextCursor::MoveOperation(cursor));
        // Cut needs a selection; with nothing selected the row would pass without trying to remove
        // anything.
        if (keys == QKeySequence(QKeySequence::Cut))
            display->selectAll();
        if (!keys.isEmpty())
            QTest::keySequence(display, keys);
        QTest::keyClicks(display, typed);
        QCOMPARE(display->toPlainText(), QString("copied words"));
    }

    void new_copy_replaces_the_display_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("shorter after longer")
            << QByteArray("a first text\nover two lines") << QByteArray("short");
        QTest::newRow("longer after shorter") << QByteArray("ab") << QByteArray("abc and more");
        // Each text is converted from UTF-8 in the same way as it is copied, so multibyte
        // characters must arrive intact.
        QTest::newRow("non-ASCII") << QByteArray("plain") << QByteArray("Grüße – ✓ 你好");
    }

    void new_copy_replaces_the_display() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        auto *display = widget<QPlainTextEdit>(app, "text_area");
        copy_with_xclip(first);
        QTRY_COMPARE_WITH_TIMEOUT(display->toPlainText(), QString::fromUtf8(first), 10000);
        // The cursor at the start would make an insertion land before the old text.
        display->moveCursor(QTextCursor::Start);
        copy_with_xclip(second);
        QTRY_COMPARE_WITH_TIMEOUT(display->toPlainText(), QString::fromUtf8(second), 10000);
    }

private:
    // Widgets are keyed by object name and labels by their text; the four label texts differ from
    // those names, so no entry overwrites another.
    QMap<QString, QRect> geometries() const {
        QMap<QString, QRect> result;
        for (const char *name :
             {"voice_entry", "rate_entry", "regex_entry", "regex_history_dropdown", "text_area",
              "speak_button", "stop_button", "auto_speak_checkbox", "clear_clipboard_checkbox"})
            result[name] = widget<QWidget>(app, name)->geometry();
        for (const QLabel *label : app->findChildren<QLabel *>())
            result[label->text()] = label->geometry();
        return result;
    }

    void grow_by(int width, int height) {
        const QSize target = app->size() + QSize(width, height);
        app->resize(target);
        // The new size is applied asynchronously, so the test polls until the window reports it.
        QTRY_COMPARE(app->size(), target);
        // Activating the layout places the children at once, so the geometries read next already
        // reflect the new size.
        app->layout()->activate();
    }

    // The tests run in this directory, so the pattern history written on close stays out of the
    // source tree.
    QTemporaryDir work_dir;
    // Copies are spoken at once: by a stand-in, whose boxes are answered.
    StandInSay say;
    BoxAnswerer boxes;
    // The guarded pointer turns null once the window is deleted, which cleanup waits for.
    QPointer<TextToSpeechApp> app;
};

// QTEST_MAIN creates the application object and runs every private slot as a test, with init and
// cleanup around each one.
QTEST_MAIN(WindowTest)
#include "test_window.moc"
