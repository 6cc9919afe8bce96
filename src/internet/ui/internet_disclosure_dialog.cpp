#include "internet/ui/internet_disclosure_dialog.h"

#include "core/ui/action_button.h"
#include "core/ui/labels.h"
#include "internet/internet_disclosure.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvik {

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
    auto* paragraphs = new QVBoxLayout(text);
    paragraphs->setContentsMargins(0, 0, 0, 0);
    paragraphs->setSpacing(10);
    for (const QString& paragraph : notice.paragraphs) {
        paragraphs->addWidget(textLabel(paragraph, Tone::muted, TextSize::body, text));
    }
    auto* scroll = new QScrollArea(dialog);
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
    dialog->resize(380, 360);
    dialog->open();
}

}  // namespace tarvik
