#include "internet/ui/internet_disclosure_dialog.h"

#include "internet/internet_disclosure.h"
#include "widgets/action_button.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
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

QWidget* disclosureParagraphs(QWidget* parent) {
    auto* text = new QWidget(parent);
    text->setObjectName(QStringLiteral("disclosureText"));
    auto* paragraphs = new QVBoxLayout(text);
    paragraphs->setContentsMargins(0, 0, 0, 0);
    paragraphs->setSpacing(10);
    for (const QString& paragraph : internetDisclosure().paragraphs) {
        auto* label = textLabel(paragraph, Tone::muted, TextSize::body, text);
        label->setObjectName(QStringLiteral("disclosureParagraph"));
        paragraphs->addWidget(label);
    }
    paragraphs->addStretch();
    return text;
}

QHBoxLayout* disclosureTitleRow(QWidget* parent) {
    auto* globe = new QLabel(parent);
    globe->setObjectName(QStringLiteral("disclosureGlobe"));
    globe->setPixmap(tarvikIcon(Icon::internet, tarvikTheme().primary, 24).pixmap(24, 24));
    auto* title = textLabel(internetDisclosure().title, Tone::normal, TextSize::title, parent);
    title->setObjectName(QStringLiteral("disclosureTitle"));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(globe, 0, Qt::AlignVCenter);
    row->addWidget(title, 1);
    return row;
}

QToolButton* aboutTestAction(QWidget* context) {
    auto* about = new QToolButton;
    about->setObjectName(QStringLiteral("internetAbout"));
    about->setProperty("role", QStringLiteral("titleAction"));
    about->setIcon(tarvikIcon(Icon::info, tarvikTheme().titleBarText, 24));
    about->setIconSize(QSize(24, 24));
    about->setFixedSize(40, 40);
    about->setToolTip(QStringLiteral("About this test"));
    about->setAccessibleName(QStringLiteral("About this test"));
    about->setAccessibleDescription(QStringLiteral("What the test sends, and to whom"));
    about->setCursor(Qt::PointingHandCursor);
    showFocusRingForKeyboard(about);
    QObject::connect(about, &QToolButton::clicked, context,
                     [context] { showInternetDisclosureInfo(context); });
    return about;
}

void showInternetDisclosureInfo(QWidget* context) {
    const InternetDisclosure notice = internetDisclosure();
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("internetDisclosureInfo"));
    dialog->setWindowTitle(notice.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(340);

    auto* title = textLabel(notice.title, Tone::normal, TextSize::title, dialog);
    title->setObjectName(QStringLiteral("disclosureTitle"));
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("disclosureScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(disclosureParagraphs());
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
