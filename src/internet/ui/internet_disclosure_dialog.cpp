#include "internet/ui/internet_disclosure_dialog.h"

#include "internet/internet_disclosure.h"
#include "widgets/action_button.h"
#include "widgets/labels.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Closes a dialog when the user clicks anywhere in the window behind it, as a popup would.
class OutsideClickCloser : public QObject {
public:
    OutsideClickCloser(QDialog* dialog, QWidget* behind)
        : QObject(dialog), _dialog(dialog), _behind(behind) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == _behind) {
            _dialog->reject();
        }
        return false;
    }

private:
    QDialog* _dialog;
    QWidget* _behind;
};

}  // namespace

void showInternetDisclosureInfo(QWidget* context) {
    const InternetDisclosure notice = internetDisclosure();
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("internetDisclosureInfo"));
    dialog->setWindowTitle(notice.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(340);

    auto* title = textLabel(notice.title, Tone::normal, TextSize::title, dialog);
    title->setObjectName(QStringLiteral("disclosureTitle"));
    auto* text = new QWidget;
    text->setObjectName(QStringLiteral("disclosureText"));
    auto* paragraphs = new QVBoxLayout(text);
    paragraphs->setContentsMargins(0, 0, 0, 0);
    paragraphs->setSpacing(10);
    for (const QString& paragraph : notice.paragraphs) {
        paragraphs->addWidget(textLabel(paragraph, Tone::muted, TextSize::body, text));
    }
    paragraphs->addStretch();
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("disclosureScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(text);
    auto* close = new ActionButton(QStringLiteral("Close"), ButtonKind::text, dialog);
    close->setObjectName(QStringLiteral("disclosureClose"));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
    dialog->resize(380, 420);
    if (QWidget* behind = dialog->parentWidget()) {
        // Nothing to decide here, so the window stays usable and a click on it dismisses.
        new OutsideClickCloser(dialog, behind->window());
    }
    dialog->show();
}

}  // namespace tarvik
