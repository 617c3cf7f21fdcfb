// The voice list of `say -v '?'`: the first column is the name to pass to -v, also when it holds
// spaces; a listing that is not such a list gives no names at all.
#include "app/text_to_speech_app.h"

#include <QtTest>

class VoiceListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data() {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QStringList>("names");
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
                          "en-GB-x-rp           en_GB    # English (Received Pronunciation)\n")
            << QStringList{"af", "cmn-Latn-pinyin", "en-029", "en-GB-x-rp"};
        QTest::newRow("blank lines and a Windows line end")
            << QByteArray("\nAlex                en_US    # Most people recognize me.\r\n\n")
            << QStringList{"Alex"};
        QTest::newRow("a name listed twice") << QByteArray("yue  yue  # Cantonese\n"
                                                           "yue  yue  # Cantonese (Jyutping)\n")
                                             << QStringList{"yue"};
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("a line without a locale")
            << QByteArray("Albert              en_US    # Hello!\nFred    # Hi\n") << QStringList();
        QTest::newRow("a line without a sample")
            << QByteArray("Albert              en_US    # Hello!\nFred   en_US\n") << QStringList();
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
        QCOMPARE(TextToSpeechApp::_parse_voice_list(listing), names);
    }
};

QTEST_GUILESS_MAIN(VoiceListTest)
#include "test_voice_list.moc"
