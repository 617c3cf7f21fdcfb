// The second baseline for start-up time and memory: Talmira's window with its widgets in the
// same layout (labels, fields, drop-down button, display, buttons, check boxes) and no
// behaviour. What Talmira takes beyond this is its own work: history, poller, update check.
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Average character width times the count, plus 12 pixels; with a 7-pixel average and 15
// characters this gives 7 × 15 + 12 = 117.
int character_width(const QWidget *widget, int characters) {
    return widget->fontMetrics().averageCharWidth() * characters + 12;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Widgets-only window");
    window.resize(900, 500);
    // Parented to the window, so every widget added below becomes the window's child and is
    // deleted with it; zero margins and spacing leave each row's own margins to set the gaps.
    auto *window_layout = new QVBoxLayout(&window);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);

    // Unparented until addLayout below places it inside the window's layout.
    auto *parameters = new QGridLayout;
    parameters->setContentsMargins(5, 15, 5, 15);
    parameters->setHorizontalSpacing(10);
    parameters->addWidget(new QLabel("Voice:"), 0, 0, Qt::AlignLeft);
    auto *voice = new QLineEdit("System Default");
    voice->setMinimumWidth(character_width(voice, 15));
    // Only the voice field gets grey text.
    QPalette grey = voice->palette();
    grey.setColor(QPalette::Text, Qt::gray);
    voice->setPalette(grey);
    parameters->addWidget(voice, 0, 1);
    parameters->addWidget(new QLabel("Rate (wpm):"), 0, 2, Qt::AlignLeft);
    auto *rate = new QLineEdit("175");
    rate->setMinimumWidth(character_width(rate, 10));
    parameters->addWidget(rate, 0, 3);
    // The two field columns share spare width equally, while the label columns keep their natural
    // width.
    parameters->setColumnStretch(1, 1);
    parameters->setColumnStretch(3, 1);
    window_layout->addLayout(parameters);

    auto *filter = new QHBoxLayout;
    filter->setContentsMargins(5, 5, 5, 5);
    filter->setSpacing(10);
    filter->addWidget(new QLabel("Regex Filter:"));
    // Stretch 1 lets the filter field take the width the label and drop-down button leave.
    filter->addWidget(new QLineEdit("(.*)"), 1);
    auto *dropdown = new QToolButton;
    dropdown->setPopupMode(QToolButton::InstantPopup);
    dropdown->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Parented to the button, so it goes with it; InstantPopup opens it on any click.
    auto *menu = new QMenu(dropdown);
    menu->addAction("Select History");
    dropdown->setMenu(menu);
    dropdown->setText("Select History");
    filter->addWidget(dropdown);
    window_layout->addLayout(filter);

    window_layout->addSpacing(10);
    window_layout->addWidget(new QLabel("Clipboard Content:"), 0, Qt::AlignHCenter);
    auto *display = new QPlainTextEdit;
    display->setReadOnly(true);
    display->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    display->setWordWrapMode(QTextOption::WordWrap);
    display->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // At least three lines of text tall.
    display->setMinimumHeight(display->fontMetrics().lineSpacing() * 3);
    auto *display_layout = new QVBoxLayout;
    display_layout->setContentsMargins(10, 5, 10, 5);
    display_layout->addWidget(display);
    // Stretch 1 hands this row all vertical space the other rows leave, so resizing grows only the
    // display.
    window_layout->addLayout(display_layout, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 10, 10, 10);
    buttons->setSpacing(20);
    // Both push buttons stretch equally and split the row; the check boxes keep their natural
    // width.
    buttons->addWidget(new QPushButton("Speak Selected"), 1);
    buttons->addWidget(new QPushButton("Stop Speaking (ESC)"), 1);
    auto *auto_speak = new QCheckBox("Auto-speak on copy");
    auto_speak->setChecked(true);
    buttons->addWidget(auto_speak);
    buttons->addWidget(new QCheckBox("Clear clipboard after speaking"));
    window_layout->addLayout(buttons);

    window.setFocus();
    window.show();
    // Runs the event loop until the last window closes.
    return application.exec();
}
