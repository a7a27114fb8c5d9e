/*
 * Builds the editors of a data form and collects their values. loadForm tears down the previous
 * form, filters the fields if it is a CAPTCHA, then adds the optional instructions and a container
 * whose grid holds the fields. The XDataField objects it creates stay in the private data, and
 * fields() later asks them for the entered values. Clicked links in the instructions pass through
 * linkActivated, which checks the scheme before opening them.
 */
#include "xdatawidget.h"

#include "openurl.h"
#include "textformat.h"
#include "xdatafield.h"

#include <QtCore/QUrl>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <vector>

namespace {

const QString captchaFormType = QStringLiteral("urn:xmpp:captcha");

// Tells by the field's var whether it is a CAPTCHA challenge. The comparison is case-sensitive.
bool isChallenge(const QString &var)
{
    static const QStringList challenges { QStringLiteral("audio_recog"), QStringLiteral("ocr"),
        QStringLiteral("picture_q"), QStringLiteral("picture_recog"), QStringLiteral("speech_q"),
        QStringLiteral("speech_recog"), QStringLiteral("video_q"), QStringLiteral("video_recog") };
    return challenges.contains(var);
}

// The fields of a CAPTCHA form this widget can present: challenges it cannot show are
// dropped, and one that is required ends the form there.
XMPP::XData::FieldList captchaFields(const XMPP::XData::FieldList &all)
{
    XMPP::XData::FieldList shown;
    for (const XMPP::XData::Field &field : all) {
        const QString var = field.var();
        bool drop = false;
        // Dropped whatever media it carries, while a challenge below stays if its media element
        // supports images.
        if (var == QLatin1String("SHA-256"))
            drop = true;
        else if (!var.isEmpty() && isChallenge(var))
            drop = !field.mediaElement().checkSupport({ QStringLiteral("image/*") });
        if (!drop) {
            shown += field;
            continue;
        }
        // With fields A, an unsupported "ocr" and B, an optional "ocr" gives A and B, a required
        // one gives A alone.
        if (field.required())
            break;
    }
    return shown;
}

} // namespace

// The client and the network manager are borrowed and not deleted here. The XDataField objects are
// owned through the vector, the widgets by their Qt parents.
class XDataWidget::Private {
public:
    XMPP::Client *client = nullptr;
    XMPP::Jid owner;
    QNetworkAccessManager *network = nullptr;
    std::vector<std::unique_ptr<XDataField>> fields;
    QString formType;
    QVBoxLayout *layout = nullptr;
    QLabel *instructions = nullptr;
    QWidget *lastEditor = nullptr;
};

XDataWidget::XDataWidget(QWidget *parent, XMPP::Client *client, const XMPP::Jid &owner, QNetworkAccessManager *network)
    : QWidget(parent)
    , d(new Private)
{
    d->client = client;
    d->owner = owner;
    d->network = network;
    d->layout = new QVBoxLayout(this);
    d->layout->setContentsMargins(0, 0, 0, 0);
}

// Defined here because QScopedPointer needs the complete Private type to delete it.
XDataWidget::~XDataWidget() = default;

void XDataWidget::loadForm(const XMPP::XData &form, bool showInstructions)
{
    // The stored pointers are reset before the widgets behind them are deleted, so lastEditor()
    // and instructionsLabel() do not keep pointing at the old form.
    d->fields.clear();
    d->lastEditor = nullptr;
    d->instructions = nullptr;
    setFocusProxy(nullptr);
    // takeAt hands over the item but not its widget, so both are deleted. It returns null once the
    // layout is empty, which ends the loop.
    while (QLayoutItem *item = d->layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    d->formType = form.registrationFormType();
    const XMPP::XData::FieldList chosen = d->formType == captchaFormType ? captchaFields(form.fields()) : form.fields();

    if (showInstructions && !form.instructions().isEmpty()) {
        // The sender's text, escaped before its links are marked.
        d->instructions = new QLabel(TextFormat::linkify(TextFormat::plainToRich(form.instructions())), this);
        d->instructions->setObjectName(QStringLiteral("instructions"));
        d->instructions->setTextFormat(Qt::RichText);
        d->instructions->setWordWrap(true);
        d->instructions->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // Keeps QLabel from opening links itself, so a click arrives at linkActivated and its
        // scheme check.
        d->instructions->setOpenExternalLinks(false);
        connect(d->instructions, &QLabel::linkActivated, this, &XDataWidget::linkActivated);
        d->layout->addWidget(d->instructions);
    }

    // Created even for a form without fields, so a child named "form" exists after each load.
    auto *container = new QWidget(this);
    container->setObjectName(QStringLiteral("form"));
    d->layout->addWidget(container);
    if (chosen.isEmpty())
        return;
    auto *grid = new QGridLayout(container);
    grid->setSpacing(3);
    for (const XMPP::XData::Field &field : chosen) {
        // Kept even when the field has no editor, so fields() still returns it.
        d->fields.emplace_back(XDataField::create(field, grid, this));
        QWidget *editor = d->fields.back()->editorWidget();
        if (!editor)
            continue;
        // The first editor takes the focus of the whole widget. With no editor for the first field
        // and editors A and B after it, the proxy is A and lastEditor ends as B.
        if (!d->lastEditor)
            setFocusProxy(editor);
        d->lastEditor = editor;
    }
}

// Returns the fields in form order. Those captchaFields left out are missing from the result.
XMPP::XData::FieldList XDataWidget::fields() const
{
    XMPP::XData::FieldList result;
    for (const auto &field : d->fields)
        result += field->enteredField();
    return result;
}

XMPP::Client *XDataWidget::client() const
{
    return d->client;
}

XMPP::Jid XDataWidget::owner() const
{
    return d->owner;
}

QNetworkAccessManager *XDataWidget::networkAccessManager() const
{
    return d->network;
}

QLabel *XDataWidget::instructionsLabel() const
{
    return d->instructions;
}

QWidget *XDataWidget::lastEditor() const
{
    return d->lastEditor;
}

void XDataWidget::linkActivated(const QString &link)
{
    const QString scheme = QUrl(link, QUrl::TolerantMode).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("xmpp"))
        openUrl(link);
}
