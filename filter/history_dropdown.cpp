/*
 * Rebuilds the history menu from regex_history, newest pattern first under a "Select History"
 * entry, and shows the current value on the dropdown button. Choosing a pattern writes it into the
 * regex field, while choosing the marker only changes what the button shows. Each action's data
 * holds the raw pattern, and only its label is escaped.
 */
#include "app/text_to_speech_app.h"

#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {

constexpr const char *SELECT_HISTORY = "Select History";

// Menus and buttons read '&' as a shortcut marker and a tab as the start of a shortcut text.
QString label_for(const QString &pattern) {
    QString label = pattern;
    return label.replace('&', "&&").replace('\t', ' ');
}

void show_value(QToolButton *dropdown, const QString &value) {
    // Eliding at 300 pixels comes before escaping, so a doubled '&' is never cut down to one. The
    // tooltip keeps the full, unescaped value.
    const QString shown = dropdown->fontMetrics().elidedText(value, Qt::ElideRight, 300);
    dropdown->setText(label_for(shown));
    dropdown->setToolTip(value);
}

} // namespace

void TextToSpeechApp::_update_regex_history_dropdown() {
    regex_history_menu->clear();
    regex_history_menu->addAction(SELECT_HISTORY)->setData(QString(SELECT_HISTORY));
    // New patterns are appended at the end, so walking backwards lists the newest right under the
    // marker.
    for (auto pattern = regex_history.crbegin(); pattern != regex_history.crend(); ++pattern)
        regex_history_menu->addAction(label_for(*pattern))->setData(*pattern);
    // After a rebuild the button shows the newest pattern, or the marker when the history is
    // empty.
    regex_history_var = regex_history.isEmpty() ? QString(SELECT_HISTORY) : regex_history.last();
    show_value(regex_history_dropdown, regex_history_var);
}

void TextToSpeechApp::_select_regex_from_history(const QString &choice) {
    regex_history_var = choice;
    show_value(regex_history_dropdown, regex_history_var);
    if (choice == SELECT_HISTORY)
        return;
    regex_entry->setText(choice);
}
