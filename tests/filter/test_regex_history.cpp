// The pattern history on the real window: what a speak request records, what the drop-down
// offers and puts back, and the history file that start-up reads and closing writes. Each test
// runs in a working directory of its own, where the program keeps its file.
#include "support/app_test_support.h"
#include "support/stdout_capture.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace talmira_test;

namespace {

// A relative name, resolved against the working directory that init sets to a fresh temporary
// directory.
const QString HISTORY_FILE = TextToSpeechApp::REGEX_HISTORY_FILE;
// Where a file that fails to load is moved before the close writes the new history.
const QString BACKUP_FILE = HISTORY_FILE + ".bak";
// The filter test relies on the digits here: "(\\d+)" picks out "0123456789".
const QString DISPLAYED = "abcdefghijklmnopqrstuvwxyz 0123456789";

QByteArray read_file(const QString &name) {
    QFile file(name);
    // A marker instead of empty bytes when the file cannot be opened, so an empty expectation
    // cannot pass by accident.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void write_file(const QString &name, const QByteArray &bytes) {
    QFile file(name);
    // A failed check only returns from this helper; the calling test goes on unless it checks
    // QTest::currentTestFailed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The menu's first entry by its label, then the patterns the others carry, as shown: newest first.
QStringList offered(QWidget *app) {
    const QList<QAction *> actions = widget<QMenu>(app, "regex_history_menu")->actions();
    QStringList entries;
    for (QAction *action : actions)
        entries << (entries.isEmpty() ? action->text() : action->data().toString());
    return entries;
}

QAction *menu_entry(QWidget *app, const QString &pattern) {
    for (QAction *action : widget<QMenu>(app, "regex_history_menu")->actions()) {
        // Matches the action's data, not its shown text, and returns the first match or nullptr.
        if (action->data().toString() == pattern)
            return action;
    }
    return nullptr;
}

bool speaking(QWidget *app) {
    // Counts any QProcess child of the window that is starting or running, not only speech.
    for (QProcess *process : app->findChildren<QProcess *>()) {
        if (process->state() != QProcess::NotRunning)
            return true;
    }
    return false;
}

// Copies the text another program would, and waits for the display (and its automatic speech).
void show_text(QWidget *app) {
    // The window shows copied text and speaks it on its own, so one say call follows this.
    copy_with_xclip(DISPLAYED.toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(widget<QPlainTextEdit>(app, "text_area")->toPlainText(), DISPLAYED,
                              10000);
}

// "Speak Selected" with the given pattern field, once the previous speech has ended.
void speak_with(QWidget *app, const QString &pattern) {
    // Waits out the previous speech first, including the one show_text starts.
    QTRY_VERIFY_WITH_TIMEOUT(!speaking(app), 10000);
    widget<QLineEdit>(app, "regex_entry")->setText(pattern);
    widget<QPushButton>(app, "speak_button")->click();
}

void close_app(QPointer<TextToSpeechApp> &app) {
    // Waits for speech to end so the close is not held up by it, then until the window object is
    // destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!speaking(app), 10000);
    app->close();
    QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
}

QStringList generated(int first, int last) {
    QStringList patterns;
    // generated(1, 3) gives "\\w{1}", "\\w{2}", "\\w{3}": distinct patterns for the size-limit
    // rows.
    for (int i = first; i <= last; ++i)
        patterns << QString("\\w{%1}").arg(i);
    return patterns;
}

QStringList reversed(QStringList list) {
    // Takes a copy, so the caller's oldest-first list stays as it is.
    std::reverse(list.begin(), list.end());
    return list;
}

} // namespace

class RegexHistoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Closing a test window must not end the event loop that the following tests still use.
        QApplication::setQuitOnLastWindowClosed(false);
        original_directory = QDir::currentPath();
    }
    void init() {
        // A fresh directory per test, so no history file is carried over between tests.
        work.reset(new QTemporaryDir);
        QVERIFY(work->isValid());
        QVERIFY(QDir::setCurrent(work->path()));
    }
    void cleanup() {
        ::chmod(QFile::encodeName(work->path()).constData(), 0700);
        // Leaves the directory before it is deleted.
        QDir::setCurrent(original_directory);
        work.reset();
    }

    void records_spoken_patterns_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("spoken");
        // The menu order expected after the "Select History" label, newest first.
        QTest::addColumn<QStringList>("newest_first");
        QTest::newRow("a new pattern")
            << QByteArray() << QStringList{"\\d+"} << QStringList{"\\d+"};
        // "(.*)" is the field's starting pattern, and " (.*)\t" trims to it, so neither is
        // recorded, and nor are empty or blank patterns.
        QTest::newRow("start pattern, empty and blank add nothing")
            << QByteArray() << QStringList{"(.*)", "", "   ", " (.*)\t"} << QStringList();
        // Speaking "a" again, or "  a  " that trims to it, leaves "a" where it was: "b" stays the
        // newest.
        QTest::newRow("a duplicate keeps its place")
            << QByteArray() << QStringList{"a", "b", "a", "  a  "} << QStringList{"b", "a"};
        QTest::newRow("Unicode white space around is trimmed")
            << QByteArray() << QStringList{QString("\u00a0\\w+\u2003\t")} << QStringList{"\\w+"};
        QTest::newRow("case matters")
            << QByteArray() << QStringList{"abc", "ABC"} << QStringList{"ABC", "abc"};
        QTest::newRow("an invalid pattern is recorded")
            << QByteArray() << QStringList{"("} << QStringList{"("};
        // Twenty is the limit: after \w{1} to \w{21}, \w{1} is gone and the menu runs from \w{21}
        // down to \w{2}.
        QTest::newRow("the 21st pattern pushes the oldest out")
            << QByteArray() << generated(1, 21) << reversed(generated(2, 21));
        QTest::newRow("added after the stored ones")
            << QByteArray(R"(["old"])") << QStringList{"new"} << QStringList{"new", "old"};
        // "x" is in the file already, so speaking it neither adds it nor moves it ahead of "y".
        QTest::newRow("a stored pattern is not added again")
            << QByteArray(R"(["x", "y"])") << QStringList{"x"} << QStringList{"y", "x"};
    }
    void records_spoken_patterns() {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, spoken);
        QFETCH(QStringList, newest_first);
        if (!stored.isEmpty())
            write_file(HISTORY_FILE, stored);
        StandInSay say;
        BoxAnswerer boxes;
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        show_text(app);
        for (const QString &pattern : spoken) {
            speak_with(app, pattern);
            // Stops at the first failure, since a failed check inside speak_with only leaves that
            // helper.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(offered(app), QStringList{"Select History"} + newest_first);
        // The drop-down button shows the newest pattern, or "Select History" while there is none.
        QCOMPARE(widget<QToolButton>(app, "regex_history_dropdown")->text(),
                 newest_first.value(0, "Select History"));
        // Recording rebuilds the drop-down, never the field the pattern came from.
        QCOMPARE(widget<QLineEdit>(app, "regex_entry")->text(), spoken.last());
        close_app(app);
    }

    // A file that fails to load keeps its bytes, moved aside before the close writes the new
    // history; `kept` is what the backup holds then (none when null).
    void loads_file_at_start_data() {
        // One of "none", "file", "file and backup" or "directory".
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("newest_first");
        // Whether exactly one loading error is logged.
        QTest::addColumn<bool>("logged");
        // The history file's bytes after the close.
        QTest::addColumn<QByteArray>("after_close");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("no file") << "none" << QByteArray() << QStringList() << false
                                 << QByteArray("[]") << QByteArray();
        QTest::newRow("three patterns")
            << "file" << QByteArray(R"(["old", "mid", "new"])") << QStringList{"new", "mid", "old"}
            << false << QByteArray(R"(["old", "mid", "new"])") << QByteArray();
        QTest::newRow("duplicates from the file stay")
            << "file" << QByteArray("[\"a\",\"b\",\n \"a\"]") << QStringList{"a", "b", "a"} << false
            << QByteArray(R"(["a", "b", "a"])") << QByteArray();
        QTest::newRow("an object, silently empty")
            << "file" << QByteArray(R"({"a": ["b"]})") << QStringList() << false << QByteArray("[]")
            << QByteArray();
        QTest::newRow("a plain string, silently empty")
            << "file" << QByteArray(R"("a")") << QStringList() << false << QByteArray("[]")
            << QByteArray();
        // The empty file is logged, yet there are no bytes to keep, so no backup is made and the
        // close writes "[]".
        QTest::newRow("empty file: no bytes to keep") << "file" << QByteArray("") << QStringList()
                                                      << true << QByteArray("[]") << QByteArray();
        QTest::newRow("invalid JSON") << "file" << QByteArray(R"(["a", )") << QStringList() << true
                                      << QByteArray("[]") << QByteArray(R"(["a", )");
        QTest::newRow("not JSON at all")
            << "file" << QByteArray("patterns: \\d+\n") << QStringList() << true << QByteArray("[]")
            << QByteArray("patterns: \\d+\n");
        QTest::newRow("invalid UTF-8")
            << "file" << QByteArray("[\"caf\xe9\", \"b\"]") << QStringList() << true
            << QByteArray("[]") << QByteArray("[\"caf\xe9\", \"b\"]");
        // The backup already present is overwritten by the bytes of the file that failed to load.
        QTest::newRow("an older backup is replaced")
            << "file and backup" << QByteArray("[\"\xff\"]") << QStringList() << true
            << QByteArray("[]") << QByteArray("[\"\xff\"]");
        // A directory cannot be read as the history file; its bytes after the close are not
        // compared.
        QTest::newRow("unreadable: a directory")
            << "directory" << QByteArray() << QStringList() << true << QByteArray() << QByteArray();
    }
    void loads_file_at_start() {
        QFETCH(QString, setup);
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, newest_first);
        QFETCH(bool, logged);
        QFETCH(QByteArray, after_close);
        QFETCH(QByteArray, kept);
        // startsWith covers both "file" and "file and backup".
        if (setup.startsWith("file"))
            write_file(HISTORY_FILE, stored);
        if (setup == "file and backup")
            write_file(BACKUP_FILE, R"(["an older backup"])");
        else if (setup == "directory")
            QVERIFY(QDir().mkdir(HISTORY_FILE));
        StandInSay say; // the clipboard may still hold an earlier test's text, and speak it
        StdoutCapture output;
        BoxAnswerer boxes;
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        const QString prefix = "Error loading regex history: ";
        const QStringList lines = output.lines_starting(prefix);
        QCOMPARE(lines.size(), logged ? 1 : 0);
        if (logged)
            QVERIFY2(lines.first().size() > prefix.size(), qPrintable(lines.first()));
        // Every row with kept bytes also logs, so lines.first() exists here.
        if (!kept.isNull()) {
            QVERIFY2(lines.first().endsWith("; its bytes are kept in " + BACKUP_FILE),
                     qPrintable(lines.first()));
            QCOMPARE(read_file(BACKUP_FILE), kept);
        }
        QCOMPARE(offered(app), QStringList{"Select History"} + newest_first);
        QCOMPARE(widget<QToolButton>(app, "regex_history_dropdown")->text(),
                 newest_first.value(0, "Select History"));
        // The pattern field starts at "(.*)" whatever the history holds.
        QCOMPARE(widget<QLineEdit>(app, "regex_entry")->text(), QString("(.*)"));
        close_app(app);
        // In the directory row the name is still a directory, so read_file would only give its
        // marker.
        if (setup != "directory")
            QCOMPARE(read_file(HISTORY_FILE), after_close);
        if (kept.isNull())
            QVERIFY(!QFile::exists(BACKUP_FILE));
        else
            QCOMPARE(read_file(BACKUP_FILE), kept);
        // A message box here would mean the load or the save was reported in a dialog instead of
        // only in the log.
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.value(0).title));
    }

    // A file that could not be read, or not moved aside, is left as it was by the close, which
    // says so; the patterns of the run are lost rather than the file's. Root reads every file,
    // so the unreadable one is read through a file-system user id of nobody.
    void file_that_cannot_be_kept_is_not_written_over_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("unreadable") << "unreadable" << QByteArray(R"(["mine"])");
        QTest::newRow("no room for the backup: a directory has its name")
            << "backup is a directory" << QByteArray("[\"\xff\"]");
    }
    void file_that_cannot_be_kept_is_not_written_over() {
        QFETCH(QString, obstacle);
        QFETCH(QByteArray, stored);
        write_file(HISTORY_FILE, stored);
        // Only root needs the switch of file-system user id; for anyone else the mode 0 alone
        // makes the file unreadable.
        const bool as_nobody = obstacle == "unreadable" && ::getuid() == 0;
        if (obstacle == "unreadable") {
            // Anyone may look into the directory and replace the file; nobody may read it.
            QCOMPARE(::chmod(QFile::encodeName(work->path()).constData(), 0777), 0);
            QCOMPARE(::chmod(QFile::encodeName(HISTORY_FILE).constData(), 0), 0);
        } else {
            // A directory under the backup's name stops the unloadable file from being moved
            // aside.
            QVERIFY(QDir().mkdir(BACKUP_FILE));
        }
        StandInSay say;
        StdoutCapture output;
        BoxAnswerer boxes;
        if (as_nobody) {
            ::setfsuid(65534);
            // setfsuid returns the id in force before the call, so this second call returns 65534
            // only if the first took effect; otherwise root is restored and the test is skipped.
            if (::setfsuid(65534) != 65534) {
                ::setfsuid(0);
                QSKIP("cannot take another file-system user id here");
            }
        }
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        // Back to root at once, so only the loading at start-up runs as nobody.
        if (as_nobody)
            ::setfsuid(0);
        QVERIFY(QTest::qWaitForWindowExposed(app));
        const QStringList loading = output.lines_starting("Error loading regex history: ");
        QCOMPARE(loading.size(), 1);
        QVERIFY2(loading.first().contains("; the file is left as it is"),
                 qPrintable(loading.first()));
        show_text(app);
        speak_with(app, "a new pattern");
        close_app(app);
        QCOMPARE(output.lines_starting("Error saving regex history: "),
                 QStringList{"Error saving regex history: the file that could not be loaded is "
                             "left as it is"});
        ::chmod(QFile::encodeName(HISTORY_FILE).constData(), 0600);
        QCOMPARE(read_file(HISTORY_FILE), stored);
    }

    // Started in the file-system root, as from a desktop launcher, the program keeps its history
    // in its application-data directory, made when first needed; anywhere else in the working
    // directory, as always.
    void history_location_follows_the_working_directory_data() {
        QTest::addColumn<bool>("from_root");
        QTest::newRow("the root: the application-data directory") << true;
        QTest::newRow("elsewhere: the working directory") << false;
    }
    void history_location_follows_the_working_directory() {
        QFETCH(bool, from_root);
        const QString in_root = QDir::rootPath() + HISTORY_FILE;
        // Skipped rather than run, since the clean-up would delete a history file found in the
        // root.
        if (QFile::exists(in_root))
            QSKIP("the file-system root holds a history file already");
        QTemporaryDir data_home;
        // On Linux QStandardPaths finds the application-data directory under XDG_DATA_HOME, so it
        // lands inside this temporary directory.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_home.path()));
        // The guard also runs when a check fails and returns early.
        const auto restore = qScopeGuard([&] {
            qunsetenv("XDG_DATA_HOME");
            QFile::remove(in_root); // only ever written here by a failing program
        });
        // Named after the application, no organization being set.
        const QString app_data = data_home.filePath(QCoreApplication::applicationName());
        const QString expected =
            from_root ? QDir(app_data).filePath(HISTORY_FILE) : work->filePath(HISTORY_FILE);
        if (from_root)
            QVERIFY(QDir::setCurrent(QDir::rootPath()));

        StandInSay say;
        StdoutCapture output;
        BoxAnswerer boxes;
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        show_text(app);
        speak_with(app, "\\d+");
        close_app(app);
        QCOMPARE(read_file(expected), QByteArray(R"(["\\d+"])"));
        QVERIFY(!QFile::exists(in_root));
        // The application-data directory exists only when the program was started in the root, as
        // it is made only when first needed.
        QCOMPARE(QFile::exists(app_data), from_root);

        // Read back from there at the next start.
        app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        QCOMPARE(offered(app), (QStringList{"Select History", "\\d+"}));
        close_app(app);
        // Neither run logged a loading or a saving error.
        QCOMPARE(output.lines_starting("Error loading regex history: "), QStringList());
        QCOMPARE(output.lines_starting("Error saving regex history: "), QStringList());
    }

    void choosing_an_entry_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("field_after");
        QTest::newRow("an older pattern replaces the field")
            << QByteArray(R"(["\\d+", "[a-z]+"])") << "\\d+"
            << "\\d+";
        QTest::newRow("ampersand") << QByteArray(R"(["a&b"])") << "a&b"
                                   << "a&b";
        QTest::newRow("tab") << QByteArray(R"(["x\ty"])") << "x\ty"
                             << "x\ty";
        // The label entry leaves the typed pattern in the field.
        QTest::newRow("Select History changes nothing")
            << QByteArray(R"(["[a-z]+"])") << "Select History"
            << "typed (\\w)";
    }
    void choosing_an_entry() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, chosen);
        QFETCH(QString, field_after);
        write_file(HISTORY_FILE, stored);
        StandInSay say;
        BoxAnswerer boxes;
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        auto *field = widget<QLineEdit>(app, "regex_entry");
        // Text is typed first so each row shows whether the choice replaces it.
        field->setText("typed (\\w)");
        const QStringList before = offered(app);
        QAction *entry = menu_entry(app, chosen);
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(field->text(), field_after);
        // The drop-down button takes the chosen entry's text.
        QCOMPARE(widget<QToolButton>(app, "regex_history_dropdown")->text(), entry->text());
        // Choosing an entry does not reorder the menu.
        QCOMPARE(offered(app), before);
        close_app(app);
    }

    void chosen_pattern_filters_the_next_speech() {
        // JSON escaping of the backslash, so the stored pattern is (\d+).
        write_file(HISTORY_FILE, R"x(["(\\d+)", "[a-z]+"])x");
        StandInSay say;
        BoxAnswerer boxes;
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        show_text(app);
        // The first say call is the automatic speech of the displayed text.
        QTRY_COMPARE_WITH_TIMEOUT(say.calls().size(), 1, 10000);
        QVERIFY(menu_entry(app, "(\\d+)"));
        menu_entry(app, "(\\d+)")->trigger();
        speak_with(app, widget<QLineEdit>(app, "regex_entry")->text());
        QTRY_COMPARE_WITH_TIMEOUT(say.calls().size(), 2, 10000);
        // The second call's last argument is only the digits matched by (\d+) in DISPLAYED.
        QCOMPARE(say.calls().last().last(), QString("0123456789"));
        QVERIFY(boxes.seen.isEmpty());
        close_app(app);
    }

    // Three patterns spoken, the window closed and opened again: the file holds them oldest
    // first in its exact form, and the drop-down offers them back newest first, unchanged.
    void history_survives_a_restart() {
        // One pattern that needs each kind of escape: quote, non-ASCII, tab, backslash, a kept
        // slash, a CJK character and a surrogate pair.
        const QString special = QString::fromUcs4(U"say \"\u00e9\"\t\\d/\u4e2d\U0001F600");
        // The exact bytes expected, entries oldest first.
        const QByteArray file =
            "[\"(\\\\d+)\", \"say \\\"\\u00e9\\\"\\t\\\\d/\\u4e2d\\ud83d\\ude00\", \"[a-z]+\"]";
        StandInSay say;
        BoxAnswerer boxes;
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        show_text(app);
        for (const QString &pattern : {QString("(\\d+)"), special, QString("[a-z]+")})
            speak_with(app, pattern);
        close_app(app);
        QCOMPARE(read_file(HISTORY_FILE), file);

        app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        QCOMPARE(offered(app), (QStringList{"Select History", "[a-z]+", special, "(\\d+)"}));
        QCOMPARE(widget<QToolButton>(app, "regex_history_dropdown")->text(), QString("[a-z]+"));
        QCOMPARE(widget<QLineEdit>(app, "regex_entry")->text(), QString("(.*)"));
        QVERIFY(menu_entry(app, special));
        menu_entry(app, special)->trigger();
        QCOMPARE(widget<QLineEdit>(app, "regex_entry")->text(), special);
        close_app(app);
        // The second run speaks nothing, so its close writes the same bytes again.
        QCOMPARE(read_file(HISTORY_FILE), file);
    }

    // Root ignores permission bits, so the read-only directory is seen through a file-system
    // user id of nobody on the UI thread, which does the saving; a file size limit makes the
    // write itself fail half-way, where only writing to a temporary file keeps the old one.
    void failed_save_is_logged_and_closing_goes_on_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("read-only working directory") << "read-only";
        QTest::newRow("write cut short by a file size limit") << "size limit";
        QTest::newRow("history file name taken by a directory") << "directory";
    }
    void failed_save_is_logged_and_closing_goes_on() {
        QFETCH(QString, obstacle);
        const QByteArray previous = R"(["old pattern"])";
        const bool as_nobody = obstacle == "read-only" && ::getuid() == 0;
        if (as_nobody) {
            ::setfsuid(65534);
            // setfsuid(0) returns the id set just before, so 65534 shows the switch worked; it
            // also puts root back until the close.
            const bool taken = ::setfsuid(0) == 65534;
            if (!taken)
                QSKIP("cannot take another file-system user id here");
        }
        // With a directory under the history file's name there is no previous file to compare
        // later.
        if (obstacle == "directory")
            QVERIFY(QDir().mkdir(HISTORY_FILE));
        else
            write_file(HISTORY_FILE, previous);
        StandInSay say;
        StdoutCapture output;
        BoxAnswerer boxes;
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        show_text(app);
        speak_with(app, "a new pattern");
        // Speech must end before the obstacles go in, so the close has no speech to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(!speaking(app), 10000);

        const QByteArray directory = QFile::encodeName(work->path());
        // The current limit and the SIGXFSZ handler are saved here to be put back after the close.
        struct rlimit file_size {};
        struct sigaction too_large {};
        if (obstacle == "read-only") {
            QCOMPARE(::chmod(directory.constData(), 0555), 0);
            if (as_nobody)
                ::setfsuid(65534);
        } else if (obstacle == "size limit") {
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &file_size), 0);
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, &too_large);
            struct rlimit tiny = file_size;
            // An 8-byte limit cuts the write short, since the new history is longer than that.
            tiny.rlim_cur = 8;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        }
        // The obstacles are removed as soon as close() returns, so the save has to happen within
        // that call for them to count.
        app->close();
        if (obstacle == "read-only") {
            if (as_nobody)
                ::setfsuid(0);
            ::chmod(directory.constData(), 0700);
        } else if (obstacle == "size limit") {
            ::setrlimit(RLIMIT_FSIZE, &file_size);
            ::sigaction(SIGXFSZ, &too_large, nullptr);
        }

        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        const QString prefix = "Error saving regex history: ";
        const QStringList lines = output.lines_starting(prefix);
        // Exactly one saving error, with some text after the prefix.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().size() > prefix.size(), qPrintable(lines.first()));
        if (obstacle != "directory") {
            // The previous file is intact, and the directory holds no other entry, hidden ones
            // included.
            QCOMPARE(read_file(HISTORY_FILE), previous);
            QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{HISTORY_FILE});
        }
    }

private:
    // Restored by cleanup, before the temporary directory is removed.
    QString original_directory;
    // Recreated for each test by init and reset by cleanup, which deletes the directory.
    std::unique_ptr<QTemporaryDir> work;
};

QTEST_MAIN(RegexHistoryTest)
#include "test_regex_history.moc"
