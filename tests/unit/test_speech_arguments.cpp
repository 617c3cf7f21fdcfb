/*
 * Tests two static helpers of TextToSpeechApp without creating an application. _parse_rate turns
 * the rate field into the number passed to `say`, or refuses it. _say_arguments builds the
 * complete argument list, program name first. Each slot reads its columns from the matching _data
 * table.
 */
#include "app/text_to_speech_app.h"

#include <QtTest>

// What reaches `say`: the rate field's parse and the argument list.
class SpeechArgumentsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parses_rate_data();
    void parses_rate();
    void builds_say_arguments_data();
    void builds_say_arguments();
};

void SpeechArgumentsTest::parses_rate_data() {
    QTest::addColumn<QString>("field");
    // The rate as passed to `say`; empty when the field must be refused.
    QTest::addColumn<QString>("rate");

    // Accepted spellings come back as plain decimal digits, with no sign and no leading zeros:
    // "+007" gives "7".
    QTest::newRow("plain") << "175"
                           << "175";
    QTest::newRow("plus sign") << "+175"
                               << "175";
    QTest::newRow("leading zeros") << "0042"
                                   << "42";
    QTest::newRow("plus sign and zeros") << "+007"
                                         << "7";
    QTest::newRow("spaces around") << " 42 "
                                   << "42";
    QTest::newRow("tab and line break around") << "\t42\n"
                                               << "42";
    // U+00A0 is trimmed like ASCII white space, so trimming covers more than spaces, tabs and line
    // breaks.
    QTest::newRow("no-break space around") << "\u00a042\u00a0"
                                           << "42";
    // Thirty digits are expected back unchanged, so the parse cannot go through a fixed-width
    // integer, which would overflow here.
    QTest::newRow("larger than any integer type") << "123456789012345678901234567890"
                                                  << "123456789012345678901234567890";
    // Full-width digits are expected back as ASCII "175", while the superscript two further down
    // is refused.
    QTest::newRow("full-width digits") << "１７５"
                                       << "175";
    // Zero in every spelling, "000" and "-0" included, is refused, so an accepted rate is always
    // positive.
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("zeros") << "000"
                           << "";
    QTest::newRow("negative") << "-5"
                              << "";
    QTest::newRow("negative zero") << "-0"
                                   << "";
    QTest::newRow("fraction") << "1.5"
                              << "";
    QTest::newRow("letters") << "abc"
                             << "";
    QTest::newRow("digits then letters") << "12abc"
                                         << "";
    QTest::newRow("empty") << ""
                           << "";
    // A field that is empty after trimming is refused like an empty one.
    QTest::newRow("spaces only") << "   "
                                 << "";
    QTest::newRow("sign alone") << "+"
                                << "";
    // The sign must be followed directly by digits: "+ 5" and "+-5" are both refused.
    QTest::newRow("space after the sign") << "+ 5"
                                          << "";
    QTest::newRow("two signs") << "+-5"
                               << "";
    QTest::newRow("space inside") << "5 5"
                                  << "";
    // Only decimal digits are read, so exponent, hexadecimal prefix and digit separator are all
    // refused.
    QTest::newRow("exponent") << "1e3"
                              << "";
    QTest::newRow("hexadecimal") << "0x10"
                                 << "";
    QTest::newRow("digit separator") << "1_000"
                                     << "";
    QTest::newRow("superscript digit") << "²"
                                       << "";
}

void SpeechArgumentsTest::parses_rate() {
    QFETCH(QString, field);
    QFETCH(QString, rate);
    const std::optional<QString> parsed = TextToSpeechApp::_parse_rate(field);
    // The empty rate column stands for refusal. No row expects an empty accepted rate, so the
    // marker is unambiguous. value_or prints what was wrongly accepted.
    if (rate.isEmpty()) {
        QVERIFY2(!parsed, qPrintable(parsed.value_or(QString())));
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(*parsed, rate);
}

void SpeechArgumentsTest::builds_say_arguments_data() {
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");

    // An empty voice leaves out the "-v" pair entirely. "--" always comes before the text.
    QTest::newRow("default voice")
        << ""
        << "175"
        << "Hello there" << QStringList{"say", "-r", "175", "--", "Hello there"};
    QTest::newRow("a voice comes first")
        << "Samantha"
        << "200"
        << "Hello" << QStringList{"say", "-v", "Samantha", "-r", "200", "--", "Hello"};
    // A voice name with a space stays one argument, because list elements are passed as they are
    // and never split.
    QTest::newRow("voice name with a space")
        << "Good News"
        << "175"
        << "Hello" << QStringList{"say", "-v", "Good News", "-r", "175", "--", "Hello"};
    // Because of "--", a text beginning with "-v" or "--help" reaches `say` as text, not as
    // options.
    QTest::newRow("text beginning with a hyphen stays text")
        << ""
        << "175"
        << "-v Alex --help" << QStringList{"say", "-r", "175", "--", "-v Alex --help"};
    QTest::newRow("lines are one argument")
        << ""
        << "175"
        << "line one\nline two\n\nline four"
        << QStringList{"say", "-r", "175", "--", "line one\nline two\n\nline four"};
}

void SpeechArgumentsTest::builds_say_arguments() {
    QFETCH(QString, voice);
    QFETCH(QString, rate);
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    // The whole list is compared in order, so "-v" must come before "-r" and the text must come
    // last.
    QCOMPARE(TextToSpeechApp::_say_arguments(voice, rate, text), arguments);
}

QTEST_APPLESS_MAIN(SpeechArgumentsTest)
#include "test_speech_arguments.moc"
