// The history file's format, written and read without a window: the exact bytes of each escape,
// what a file may hold and what it loads as.
#include "app/text_to_speech_app.h"

#include <QtTest>

namespace {

// Inclusive range: strings(1, 3) gives "pattern 1", "pattern 2", "pattern 3".
QStringList strings(int first, int last) {
    QStringList list;
    for (int i = first; i <= last; ++i)
        list << QString("pattern %1").arg(i);
    return list;
}

// Builds the JSON by hand rather than through _format_regex_history, so the reading rows do not
// depend on the writer; entries go in unescaped, which suits only plain strings like those of
// strings().
QByteArray as_json_array(const QStringList &list) {
    QByteArray out = "[";
    for (const QString &entry : list)
        out += (out.size() > 1 ? ", \"" : "\"") + entry.toUtf8() + '"';
    return out + ']';
}

} // namespace

// Tests the pair _format_regex_history and _parse_regex_history; the parser reports failure
// through its QString* argument, which stays empty on success.
class HistoryFileFormatTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapes_each_character_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("double quote") << QString("a\"b") << QByteArray("\"a\\\"b\"");
        QTest::newRow("backslash") << QString("a\\b") << QByteArray(R"("a\\b")");
        QTest::newRow("backspace") << QString("\b") << QByteArray(R"("\b")");
        QTest::newRow("form feed") << QString("\f") << QByteArray(R"("\f")");
        QTest::newRow("line feed") << QString("\n") << QByteArray(R"("\n")");
        QTest::newRow("carriage return") << QString("\r") << QByteArray(R"("\r")");
        QTest::newRow("tab") << QString("\t") << QByteArray(R"("\t")");
        QTest::newRow("U+0001") << QString(QChar(0x01)) << QByteArray(R"("\u0001")");
        QTest::newRow("U+001F, lowercase hex") << QString(QChar(0x1f)) << QByteArray(R"("\u001f")");
        QTest::newRow("U+007F delete") << QString(QChar(0x7f)) << QByteArray(R"("\u007f")");
        QTest::newRow("e acute") << QString(QChar(0xe9)) << QByteArray(R"("\u00e9")");
        QTest::newRow("CJK") << QString(QChar(0x4e2d)) << QByteArray(R"("\u4e2d")");
        QTest::newRow("emoji as surrogate pair")
            << QString::fromUcs4(U"\U0001F600") << QByteArray(R"("\ud83d\ude00")");
        QTest::newRow("slash unescaped") << QString("a/b") << QByteArray(R"("a/b")");
        QString printable;
        // Walks from space to '~', the printable ASCII range; every character except quote and
        // backslash must be written unchanged.
        for (char c = ' '; c <= '~'; ++c) {
            if (c != '"' && c != '\\')
                printable += QChar(c);
        }
        QTest::newRow("other printable ASCII as is")
            << printable << ('"' + printable.toLatin1() + '"');
    }
    void escapes_each_character() {
        QFETCH(QString, entry);
        QFETCH(QByteArray, written);
        // A single entry must be written as a one-element array and parse back to itself with no
        // error.
        const QByteArray file = TextToSpeechApp::_format_regex_history({entry});
        QCOMPARE(file, '[' + written + ']');
        QString error;
        QCOMPARE(TextToSpeechApp::_parse_regex_history(file, &error), QStringList{entry});
        QCOMPARE(error, QString());
    }

    // Entries are separated by ", " and written in list order, oldest first; an empty entry is
    // written as "" rather than dropped.
    void writes_exact_bytes_data() {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("empty") << QStringList() << QByteArray("[]");
        QTest::newRow("one") << QStringList{"\\d+"} << QByteArray(R"(["\\d+"])");
        QTest::newRow("two, oldest first") << QStringList{"(\\w+) said", "x/y \"z\""}
                                           << QByteArray("[\"(\\\\w+) said\", \"x/y \\\"z\\\"\"]");
        QTest::newRow("an empty entry") << QStringList{""} << QByteArray(R"([""])");
    }
    void writes_exact_bytes() {
        QFETCH(QStringList, history);
        QFETCH(QByteArray, written);
        QCOMPARE(TextToSpeechApp::_format_regex_history(history), written);
    }

    void reads_back_what_it_writes_data() {
        QTest::addColumn<QStringList>("history");
        QString controls;
        for (char16_t code = 0; code < 0x20; ++code)
            controls += QChar(code);
        controls += QChar(0x7f);
        QTest::newRow("every control character") << QStringList{controls};
        QTest::newRow("mixed patterns")
            << QStringList{"(\\d+) items", "say \"hi\"\tthere\\n",
                           QString::fromUcs4(U"\u00fc/\u4e2d\U0001F600"), "a&b", " spaced "};
        QTest::newRow("a lone surrogate a file may hold") << QStringList{QString(QChar(0xd800))};
        // Twenty entries is the most the parser keeps, so all of them survive the round trip.
        QTest::newRow("twenty entries") << strings(1, 20);
    }
    void reads_back_what_it_writes() {
        QFETCH(QStringList, history);
        const QByteArray file = TextToSpeechApp::_format_regex_history(history);
        for (const char byte : file)
            QVERIFY2(uchar(byte) < 0x80, file.constData());
        QString error;
        QCOMPARE(TextToSpeechApp::_parse_regex_history(file, &error), history);
        QCOMPARE(error, QString());
    }

    // The parser accepts JSON the writer never produces: other white space, uppercase hex, "\/",
    // raw UTF-8 and values of other types.
    void reads_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("history");
        QTest::newRow("strings, oldest first")
            << QByteArray(R"(["a", "b"])") << QStringList{"a", "b"};
        QTest::newRow("other white space and escapes")
            << QByteArray("[ \"\\u00E9\" ,\n\t\"\\/x\"\r\n]\n")
            << QStringList{QString(QChar(0xe9)), "/x"};
        QTest::newRow("raw UTF-8") << QByteArray("[\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"]")
                                   << QStringList{QString::fromUcs4(U"\u00e9\u4e2d\U0001F600")};
        // Only top-level strings are taken; the "n" inside the nested array and the "v" in the
        // object are not.
        QTest::newRow("only the strings of a mixed array, in order")
            << QByteArray(R"([1, "a", null, true, false, {"k": "v"}, ["n"], "b", -2.5e3])")
            << QStringList{"a", "b"};
        QTest::newRow("duplicates stay")
            << QByteArray(R"(["a", "b", "a"])") << QStringList{"a", "b", "a"};
        // The parser keeps the last 20 of 25 entries, dropping "pattern 1" to "pattern 5", so the
        // result is strings(6, 25).
        QTest::newRow("25 strings keep the last 20")
            << as_json_array(strings(1, 25)) << strings(6, 25);
        QTest::newRow("empty array") << QByteArray("[]") << QStringList();
        // Well-formed JSON that is not an array gives an empty list without an error, unlike the
        // rows of refuses.
        QTest::newRow("object") << QByteArray(R"({"history": ["a"]})") << QStringList();
        QTest::newRow("plain string") << QByteArray(R"("a")") << QStringList();
        QTest::newRow("number") << QByteArray("42") << QStringList();
        QTest::newRow("null") << QByteArray("null\n") << QStringList();
    }
    void reads() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, history);
        QString error;
        QCOMPARE(TextToSpeechApp::_parse_regex_history(file, &error), history);
        QCOMPARE(error, QString());
    }

    // Malformed JSON, an empty file or invalid UTF-8 gives an empty list and a non-empty error;
    // invalid UTF-8 is refused even inside an object, whose content the reading rows otherwise
    // ignore.
    void refuses_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("white space only") << QByteArray(" \n");
        QTest::newRow("cut short") << QByteArray(R"(["a", )");
        QTest::newRow("trailing comma") << QByteArray(R"(["a",])");
        QTest::newRow("garbage after the array") << QByteArray(R"(["a"] x)");
        QTest::newRow("two values") << QByteArray(R"("a" "b")");
        QTest::newRow("unterminated string") << QByteArray("\"abc");
        QTest::newRow("invalid UTF-8 byte") << QByteArray("[\"\xff\"]");
        QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\xaf\"]");
        QTest::newRow("UTF-8 of a surrogate") << QByteArray("[\"\xed\xa0\x80\"]");
        QTest::newRow("UTF-8 cut inside a character") << QByteArray("[\"\xe4\xb8\"]");
        QTest::newRow("invalid UTF-8 in an object") << QByteArray("{\"\xff\": 1}");
    }
    void refuses() {
        QFETCH(QByteArray, file);
        QString error;
        QCOMPARE(TextToSpeechApp::_parse_regex_history(file, &error), QStringList());
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(HistoryFileFormatTest)
#include "test_history_file_format.moc"
