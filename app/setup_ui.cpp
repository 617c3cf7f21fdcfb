#include "app/text_to_speech_app.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

template <typename Widget> Widget *named(Widget *widget, const char *name) {
    widget->setObjectName(name);
    return widget;
}

int character_width(const QWidget *widget, int characters) {
    return widget->fontMetrics().averageCharWidth() * characters + 12;
}

} // namespace

void TextToSpeechApp::_setup_ui() {
    _set_window_icon();
    auto *window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);

    // Parameter band: two labelled fields sharing the extra width equally.
    auto *parameters = new QGridLayout;
    parameters->setContentsMargins(5, 15, 5, 15);
    parameters->setHorizontalSpacing(10);
    parameters->addWidget(new QLabel("Voice:"), 0, 0, Qt::AlignLeft);
    voice_entry = named(new QLineEdit, "voice_entry");
    voice_entry->setMinimumWidth(character_width(voice_entry, 15));
    _add_voice_placeholder();
    voice_entry->installEventFilter(this);
    _add_voice_completer();
    parameters->addWidget(voice_entry, 0, 1);
    parameters->addWidget(new QLabel("Rate (wpm):"), 0, 2, Qt::AlignLeft);
    rate_entry = named(new QLineEdit("175"), "rate_entry");
    rate_entry->setMinimumWidth(character_width(rate_entry, 10));
    parameters->addWidget(rate_entry, 0, 3);
    parameters->setColumnStretch(1, 1);
    parameters->setColumnStretch(3, 1);
    window_layout->addLayout(parameters);

    // Filter band: the pattern field takes what the label and the drop-down leave.
    auto *filter = new QHBoxLayout;
    filter->setContentsMargins(5, 5, 5, 5);
    filter->setSpacing(10);
    filter->addWidget(new QLabel("Regex Filter:"));
    regex_entry = named(new QLineEdit("(.*)"), "regex_entry");
    filter->addWidget(regex_entry, 1);
    regex_history_dropdown = named(new QToolButton, "regex_history_dropdown");
    regex_history_dropdown->setPopupMode(QToolButton::InstantPopup);
    regex_history_dropdown->setToolButtonStyle(Qt::ToolButtonTextOnly);
    regex_history_menu = named(new QMenu(regex_history_dropdown), "regex_history_menu");
    regex_history_dropdown->setMenu(regex_history_menu);
    connect(regex_history_menu, &QMenu::triggered, this,
            [this](QAction *choice) { _select_regex_from_history(choice->data().toString()); });
    _update_regex_history_dropdown();
    filter->addWidget(regex_history_dropdown);
    window_layout->addLayout(filter);

    window_layout->addSpacing(10);
    window_layout->addWidget(new QLabel("Clipboard Content:"), 0, Qt::AlignHCenter);
    text_area = named(new QPlainTextEdit, "text_area");
    text_area->setReadOnly(true);
    text_area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_area->setWordWrapMode(QTextOption::WordWrap);
    text_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_area->setMinimumHeight(text_area->fontMetrics().lineSpacing() * 3);
    auto *display = new QVBoxLayout;
    display->setContentsMargins(10, 5, 10, 5);
    display->addWidget(text_area);
    window_layout->addLayout(display, 1);

    // Button band: the two buttons share what the check boxes at the right leave.
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 10, 10, 10);
    buttons->setSpacing(20);
    speak_button = named(new QPushButton("Speak Selected"), "speak_button");
    connect(speak_button, &QPushButton::clicked, this, [this] { _speak_text(); });
    buttons->addWidget(speak_button, 1);
    stop_button = named(new QPushButton("Stop Speaking (ESC)"), "stop_button");
    connect(stop_button, &QPushButton::clicked, this, [this] { _stop_speaking(); });
    buttons->addWidget(stop_button, 1);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { _stop_speaking(); });
    clear_clipboard_checkbox =
        named(new QCheckBox("Clear clipboard after speaking"), "clear_clipboard_checkbox");
    clear_clipboard_checkbox->setChecked(clear_clipboard_var);
    connect(clear_clipboard_checkbox, &QCheckBox::toggled, this,
            [this](bool ticked) { clear_clipboard_var = ticked; });
    auto_speak_checkbox = named(new QCheckBox("Auto-speak on copy"), "auto_speak_checkbox");
    auto_speak_checkbox->setChecked(clipboard_poller->auto_speak_var);
    connect(auto_speak_checkbox, &QCheckBox::toggled, this,
            [this](bool ticked) { clipboard_poller->auto_speak_var = ticked; });
    buttons->addWidget(auto_speak_checkbox);
    buttons->addWidget(clear_clipboard_checkbox);
    window_layout->addLayout(buttons);

    // The window itself holds the focus when it opens; otherwise activating it would hand the
    // focus to the voice field, which would drop its placeholder before the user goes there.
    setFocus();
}
