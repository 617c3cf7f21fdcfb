// The voice list of `say -v '?'`: the first column is the name to pass to -v, also when it holds
// spaces; lines of another shape are no voices, and output that is no voice list gives no names.
#include "app/text_to_speech_app.h"

#include <QProcess>
#include <QtTest>

// Each row pairs raw `say -v '?'` output with the names TextToSpeechApp::_parse_voice_list must
// return, in listing order; the parser is static, so no window is needed.
class VoiceListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data() {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QStringList>("names");
        // Names can hold spaces and nested brackets, as "Bad News" or "Eddy (English (UK))", so a
        // name cannot be taken as the first word of its line, and a second "#" inside the sample
        // ("#1") must not change the name.
        QTest::newRow("macOS, names with spaces and brackets")
            << QByteArray("Albert              en_US    # Hello! My name is Albert.\n"
                          "Bad News            en_US    # The light you see at the end of the "
                          "tunnel is the headlamp of a fast approaching train.\n"
                          "Eddy (English (UK)) en_GB    # Hello! My name is Eddy.\n"
                          "Amélie              fr_CA    # Bonjour, je m’appelle Amélie.\n"
                          "Mónica              es_ES    # ¡Hola! Me llamo Mónica. #1\n"
                          "Paulina             es_MX    # ¡Hola! Me llamo Paulina.\n")
            << QStringList{"Albert", "Bad News", "Eddy (English (UK))",
                           "Amélie", "Mónica",   "Paulina"};
        QTest::newRow("our say over espeak-ng")
            << QByteArray("af                   af       # Afrikaans\n"
                          "cmn-Latn-pinyin      cmn      # Chinese (Mandarin, latin as Pinyin)\n"
                          "en-029               en_029   # English (Caribbean)\n"
                          "en-GB-x-rp           en_GB    # English (Received Pronunciation)\n"
                          "piqd                 piqd     # Klingon\n")
            << QStringList{"af", "cmn-Latn-pinyin", "en-029", "en-GB-x-rp", "piqd"};
        // Blank lines are skipped, and the "\r" of a Windows line end stays out of the name and
        // does not reject the line.
        QTest::newRow("blank lines and a Windows line end")
            << QByteArray("\nAlex                en_US    # Most people recognize me.\r\n\n")
            << QStringList{"Alex"};
        // A name listed twice comes back once, so the result for these two lines is just "yue".
        QTest::newRow("a name listed twice") << QByteArray("yue  yue  # Cantonese\n"
                                                           "yue  yue  # Cantonese (Jyutping)\n")
                                             << QStringList{"yue"};
        QTest::newRow("empty") << QByteArray() << QStringList();
        // In this row and the next two, a line lacking the locale column, lacking the "# sample"
        // part, or starting with spaces gives no name, while the well-formed line next to it still
        // does.
        QTest::newRow("a line without a locale")
            << QByteArray("Albert              en_US    # Hello!\nFred    # Hi\n")
            << QStringList{"Albert"};
        QTest::newRow("a line without a sample")
            << QByteArray("Fred   en_US\nAlbert              en_US    # Hello!\n")
            << QStringList{"Albert"};
        QTest::newRow("a line indented")
            << QByteArray("  Fred   en_US  # Hi\nAlbert              en_US    # Hello!\n")
            << QStringList{"Albert"};
        // espeak-ng's own table has neither the column layout nor the "#" samples, so neither its
        // header nor its rows give a name.
        QTest::newRow("espeak-ng's own table")
            << QByteArray("Pty Language       Age/Gender VoiceName          File          Other "
                          "Languages\n 5  af              --/M      Afrikaans          gmw/af\n")
            << QStringList();
        QTest::newRow("a usage message")
            << QByteArray("usage: say [-v voice] [-r rate] text\n") << QStringList();
    }

    void names() {
        QFETCH(QByteArray, listing);
        QFETCH(QStringList, names);
        // QCOMPARE on the whole list, so order and duplicates count as well as the names
        // themselves.
        QCOMPARE(TextToSpeechApp::_parse_voice_list(listing), names);
    }

#ifdef TALMIRA_OUR_SAY
    // Every voice our say lists over the espeak-ng installed here is offered.
    void our_say_lists_every_voice() {
        QProcess say;
        say.start(TALMIRA_OUR_SAY, {"-v", "?"});
        // Waits at most 30 seconds; a say that hangs fails the test instead of blocking it.
        QVERIFY(say.waitForFinished(30000));
        QCOMPARE(say.exitCode(), 0);
        const QByteArray listing = say.readAllStandardOutput();
        const QStringList names = TextToSpeechApp::_parse_voice_list(listing);
        // Each output line must give exactly one name: a listing of 5 newline-ended lines must
        // give 5 names.
        QCOMPARE(names.size(), listing.count('\n'));
        QVERIFY(names.contains("en-US"));
    }
#endif
};

// QTEST_GUILESS_MAIN suffices, since only the static parser and a QProcess are used.
QTEST_GUILESS_MAIN(VoiceListTest)
#include "test_voice_list.moc"
