#include "app/text_to_speech_app.h"

#include <QtTest>

// The pattern filter on its own: what is spoken for a pattern and a text, and when the user is
// told that the pattern failed.
class FilterTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filters_like_a_perl_search_data();
    void filters_like_a_perl_search();
};

namespace {

enum Outcome {
    TEXT,   // the expected text, no error
    ABSENT, // group 1 took no part in the match, no error
    FAILS,  // an empty text and an error description holding error_part
};

void add_row(const char *name, const QString &pattern, const QString &text, Outcome outcome,
             const QString &expected = {}, const QString &error_part = {}) {
    QTest::newRow(name) << pattern << text << int(outcome) << expected << error_part;
}

} // namespace

void FilterTextTest::filters_like_a_perl_search_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error_part");

    const QString lines = "First line\nsecond line\r\nthird";
    const QString sentence = "We ordered 66 chairs and 3 tables.";
    add_row("start pattern keeps every line", "(.*)", lines, TEXT, lines);
    add_row("dot crosses a line break", "a.b", "xa\nby", TEXT, "a\nb");
    add_row("empty pattern passes the text through", "", " untrimmed \n text ", TEXT,
            " untrimmed \n text ");
    add_row("group: the first match, not the last", "(\\d+)", sentence, TEXT, "66");
    add_row("no group: the whole first match", "\\d+", sentence, TEXT, "66");
    add_row("group 1 of several", "(\\w+)@(\\w+)", "mail bob@example now", TEXT, "bob");
    add_row("non-capturing group is not counted", "(?:Dr|Mr)\\. (\\w+)", "Ask Dr. Who", TEXT,
            "Who");
    add_row("only non-capturing groups: the whole match", "(?:Dr|Mr)\\. \\w+", "Ask Dr. Who today",
            TEXT, "Dr. Who");
    add_row("named group is group 1", "(?<amount>\\d+) EUR", "pay 12 EUR", TEXT, "12");
    add_row("lazy quantifier", "<(.+?)>", "<a><b>", TEXT, "a");
    add_row("required word absent", "invoice (\\d+)", "receipt 42", TEXT, "");
    add_row("group 1 took no part", "(a)|b", "b", ABSENT);
    add_row("group 1 matched empty is present", "(a?)b", "b", TEXT, "");
    add_row("start anchor only at the start of the whole text", "^(second.*)",
            "first line\nsecond line", TEXT, "");
    add_row("end anchor not before an inner line break", "(first)$", "first\nsecond", TEXT, "");
    add_row("result of spaces only is not trimmed", "a( +)b", "xa   by", TEXT, "   ");
    add_row("word class is Unicode-aware", "\\w+", "héllo wörld", TEXT, "héllo");
    add_row("digit class matches a non-ASCII digit", "(\\d+)", "room ٣٤ now", TEXT, "٣٤");
    add_row("word boundary is Unicode-aware", "\\b(\\w)", "éclair", TEXT, "é");
    add_row("matching is case-sensitive", "hello", "Hello world", TEXT, "");
    add_row("lone opening parenthesis", "(", "any text", FAILS, "", "missing closing parenthesis");
    add_row("unmatched closing parenthesis", "a)", "a)", FAILS, "",
            "unmatched closing parenthesis");
    // Nested quantifiers that cannot match make the engine give up at its limit; that is a
    // failure to report, not a text without a match.
    add_row("catastrophic backtracking", "(a+)+$", QString(30, 'a') + 'b', FAILS);
    add_row("catastrophic backtracking on words", "(\\w+\\s?)+$",
            QString("word ").repeated(40) + '!', FAILS);
}

void FilterTextTest::filters_like_a_perl_search() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(int, outcome);
    QFETCH(QString, expected);
    QFETCH(QString, error_part);

    QString error;
    const std::optional<QString> result = TextToSpeechApp::_filter_text(pattern, text, &error);

    QVERIFY2(error.isEmpty() == (outcome != FAILS), qPrintable(error));
    QVERIFY2(error.contains(error_part), qPrintable(error));
    QCOMPARE(result.has_value(), outcome != ABSENT);
    if (result)
        QCOMPARE(*result, expected);
}

QTEST_APPLESS_MAIN(FilterTextTest)
#include "test_filter_text.moc"
