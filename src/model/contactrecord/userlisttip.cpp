// The contact record's client icons and rich-text tooltip, the parts that read the
// iconsets and the text formatting.

#include "avatarfactory.h"
#include "contacttipsettings.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "mucmanager.h"
#include "statustype.h"
#include "textformat.h"
#include "texthelpers.h"
#include "userlistitem.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QUrl>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <optional>

namespace {

// The context string decides which catalogue entries are searched, so these free functions share
// the translations kept under "UserListItem".
QString tipTr(const char *text)
{
    return QCoreApplication::translate("UserListItem", text);
}

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Both values go into one arg() call, so a percent sign in the name is not read as a place marker.
// "kiv/pgp" gives <icon name="kiv/pgp">.
QString iconTag(const QString &name)
{
    return QStringLiteral("<%1=\"%2\">").arg(QStringLiteral("icon name"), name);
}

// Converts to the user's time zone first, so a UTC stamp reads as the time on the user's own
// clock.
QString formatTime(const QDateTime &when)
{
    return QLocale().toString(when.toLocalTime(), QLocale::ShortFormat);
}

QString subscriptionName(const XMPP::Subscription &subscription)
{
    return subscription.toString();
}

// Embeds the status icon in the markup as a PNG data URI. Empty when the iconset has no icon for
// this JID and status type.
QString statusIconImage(const XMPP::Jid &jid, int type)
{
    const KivIcon *icon = KivIconset::instance()->statusIcon(jid, type);
    if (!icon)
        return QString();
    // QFontInfo reports a pixel size even for a font set in points, where QFont::pixelSize() gives
    // -1.
    const int size = QFontInfo(QGuiApplication::font()).pixelSize();
    QImage image = icon->image(QSize(size, size));
    // Slightly larger icons stay unscaled to keep them sharp: with a 13 pixel font the bound is
    // 16.9, so a height of 16 stays and 17 is scaled to fit 13 by 13.
    if (image.height() > size * 1.3)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString base64 = QString::fromLatin1(png.toBase64());
    // Base64 may hold "+", "/" and "=", which become %2B, %2F and %3D. A further arg() on this
    // result would take such sequences for place markers, so this one must stay the last.
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" alt=\"img\"/>")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(base64)));
}

// The converted text goes in as markup, so the caller must have turned plain text into rich text
// already. The layer2 class lets long messages wrap, which layer1 would not.
QString statusMessageBlock(const QString &label, const QString &converted)
{
    return QStringLiteral("<div class='layer2'><table cellspacing=\"0\"><tr><td>%1 </td><td><div><u>%2</u>: "
                          "%3</div></td></tr></table></div>")
        .arg(iconTag(QStringLiteral("kiv/action_templates_edit")), label, converted);
}

} // namespace

// The key is the client's name in lower case or, without a name, the host part of the caps node
// read as a URL. A node with no host leaves the key empty, and then no icon is looked up.
QString UserListItem::findClient(const ContactResource &resource) const
{
    QString key = resource.clientName().toLower();
    if (key.isEmpty())
        key = QUrl(resource.status().caps().node()).host(QUrl::FullyDecoded);
    if (key.isEmpty())
        return QString();
    return KivIconset::instance()->clientIconName(key);
}

QStringList UserListItem::clients() const
{
    // Sorting works on a copy, so resources_ keeps its own order.
    ContactResourceList sorted = resources_;
    sorted.sort();
    QStringList icons;
    for (const ContactResource &resource : std::as_const(sorted)) {
        const QString icon = findClient(resource);
        // Resources without a known icon are skipped, so positions here don't match the resources.
        // Two resources with the same client give its icon twice.
        if (!icon.isEmpty())
            icons.append(icon);
    }
    return icons;
}

// Each case leaves its div open so that the key ID can still be added inside it; the shared return
// closes it. Any other verify status returns early with no markup at all.
QString UserListItem::pgpSignatureLine(const ContactResource &resource) const
{
    QString line;
    switch (resource.pgpVerifyStatus()) {
    case 0:
        line = QStringLiteral("<div class='layer1'>%1 ").arg(iconTag(QStringLiteral("kiv/gpg-yes"))) + tipTr("Signed")
            + QStringLiteral(": <font color=\"#2A993B\">") + formatTime(resource.sigTimestamp())
            + QStringLiteral("</font>");
        break;
    case 1:
    case 2:
        line = QStringLiteral("<div class='layer1'>%1 ").arg(iconTag(QStringLiteral("kiv/keyBad")))
            + QStringLiteral("<font color=\"#810000\">") + tipTr("Bad signature") + QStringLiteral("</font>");
        break;
    case 3:
        line = QStringLiteral("<div class='layer1'>%1 ").arg(iconTag(QStringLiteral("kiv/keyUnknown")))
            + tipTr("Signed") + QStringLiteral(": ") + formatTime(resource.sigTimestamp());
        break;
    default:
        return QString();
    }
    // The key is named only when it differs from the one assigned to the contact, by its last
    // eight characters: "0123456789ABCDEF" shows as [89ABCDEF].
    if (resource.publicKeyID() != publicKeyId_)
        line += QStringLiteral(" [%1]").arg(esc(resource.publicKeyID().right(8)));
    return line + QStringLiteral("</div>");
}

// Builds the tip from top to bottom: avatar cell, contact header, then either one section per
// resource or, with none online, what was last known. Trimming shortens client versions and status
// messages. Without given settings they are read from the options.
QString UserListItem::makeTip(bool trim, bool doLinkify, const ContactTipSettings *settings) const
{
    // Lives as long as the method, because settings may point into it; it stays empty when the
    // caller brings its own.
    std::optional<ContactTipSettings> ownSettings;
    if (!settings)
        settings = &ownSettings.emplace(KivOptions::instance());
    const bool showPgp = settings->showsPgp();
    // The first resource alone decides this, and an item without resources never counts as an
    // occupant.
    const bool occupant = !resources_.isEmpty() && resources_.first().status().hasMUCItem();

    QString tip = QStringLiteral("<qt>");
    tip += QStringLiteral("<style type='text/css'>         .layer1 { white-space:pre; }         .layer2 { "
                          "white-space:normal;}     </style>");

    bool showAvatar = false;
    if (avatarFactory_ && settings->showsAvatar()) {
        // Occupants of a room share its bare JID, so only the full JID tells their avatars apart.
        // The pixmap just decides whether there is an avatar cell; the icon tag below names the
        // image by the same form of the JID.
        const QPixmap avatar
            = occupant ? avatarFactory_->getOccupantAvatar(jid().full()) : avatarFactory_->getAvatar(jid().bare());
        showAvatar = !avatar.isNull();
    }
    tip += QStringLiteral("<table cellspacing=\"3\"><tr>");
    if (showAvatar)
        tip += QStringLiteral("<td width=\"64\"><icon name=\"avatars/%1\" max-width=\"64\"></td><td width=\"5\"></td>")
                   .arg(esc(occupant ? jid().full() : jid().bare()));
    tip += QStringLiteral("<td>");

    if (!occupant) {
        // A contact without a name is shown by its full JID, which then appears once instead of
        // being repeated in angle brackets.
        const QString display = name().isEmpty() ? jid().full() : name();
        if (jid().full() == display)
            tip += QStringLiteral("<div style='white-space:pre'>%1</div>").arg(esc(display));
        else
            tip += QStringLiteral("<div style='white-space:pre'>%1 &lt;%2&gt;</div>")
                       .arg(esc(display), esc(jid().full()));
    }

    // A mutual subscription is the ordinary case and gets no line.
    if (!self_ && !conference_ && !occupant && subscription().type() != XMPP::Subscription::Both)
        tip += QStringLiteral("<div style='white-space:pre'>") + tipTr("Subscription") + QStringLiteral(": ")
            + subscriptionName(subscription()) + QStringLiteral("</div>");

    if (showPgp && !publicKeyId_.isEmpty())
        tip += QStringLiteral("<div style='white-space:pre'>%1 ").arg(iconTag(QStringLiteral("kiv/pgp")))
            + tipTr("OpenPGP") + QStringLiteral(": ") + esc(publicKeyId_.right(8)) + QStringLiteral("</div>");

    if (!mood_.isNull()) {
        tip += QStringLiteral("<div style='white-space:pre'>%1 ")
                   .arg(iconTag(QStringLiteral("mood/") + mood_.typeValue()))
            + tipTr("Mood") + QStringLiteral(": ") + esc(mood_.displayText());
        if (!mood_.text().isEmpty())
            tip += QStringLiteral(" (") + esc(mood_.text()) + QStringLiteral(")");
        tip += QStringLiteral("</div>");
    }

    // Zero stands for no activity, and a zero specific type for no detail. With everything set the
    // line reads "type - specific type (text)".
    if (activity_.type() != 0) {
        tip += QStringLiteral("<div style='white-space:pre'>%1 ").arg(iconTag(activityIconName(activity_)))
            + tipTr("Activity") + QStringLiteral(": ") + esc(activity_.typeText());
        if (activity_.specificType() != 0)
            tip += QStringLiteral(" - ") + esc(activity_.specificTypeText());
        if (!activity_.text().isEmpty())
            tip += QStringLiteral(" (") + esc(activity_.text()) + QStringLiteral(")");
        tip += QStringLiteral("</div>");
    }

    if (!tune_.isEmpty())
        tip += QStringLiteral("<div style='white-space:pre'>%1 ").arg(iconTag(QStringLiteral("pep/tune")))
            + tipTr("Listening to") + QStringLiteral(": ") + esc(tune_) + QStringLiteral("</div>");

    if (!location_.isNull() && settings->showsGeolocation())
        tip += QStringLiteral("<div style='white-space:pre'><table cellspacing=\"0\"><tr><td>%1 </td><td><div>%2</div>"
                              "</td></tr></table></div>")
                   .arg(iconTag(QStringLiteral("pep/geolocation")), esc(location_.toString().trimmed()));

    // A contact with resources shows them in sorted order; the last known presence and any
    // presence error appear only when there are none.
    if (!resources_.isEmpty()) {
        ContactResourceList sorted = resources_;
        sorted.sort();
        for (const ContactResource &r : std::as_const(sorted)) {
            const QString label = r.name().isEmpty() ? tipTr("[blank]") : r.name();
            // The mark follows the OpenPGP setting too: with that off, an encrypted resource looks
            // like any other. The lookup takes the real resource name, not the "[blank]" label.
            const QString cryptoMark = isResourceEncrypted(r.name()) && showPgp
                ? QStringLiteral(" ") + iconTag(QStringLiteral("kiv/cryptoYes"))
                : QString();
            if (!occupant)
                tip += QStringLiteral("<hr/>");
            tip += QStringLiteral("<div style='white-space:pre'>");
            tip += statusIconImage(jid(), r.status().type());
            tip += QStringLiteral(" <b>%1</b> ").arg(esc(label)) + QStringLiteral("(%1)").arg(r.priority());
            // The occupant's real JID is added only when the room item carries one.
            if (r.status().hasMUCItem() && !r.status().mucItem().jid().full().isEmpty())
                tip += QStringLiteral(" &lt;%1&gt;").arg(esc(r.status().mucItem().jid().full()));
            tip += cryptoMark + QStringLiteral("</div>");

            if (!r.publicKeyID().isEmpty() && showPgp)
                tip += pgpSignatureLine(r);

            if (!r.versionString().isEmpty() && settings->showsClientVersion()) {
                QString client = r.versionString();
                // Cut before escaping, so that no entity is split. 80 characters stay whole; 81
                // become the first 80 plus three dots.
                if (trim && client.length() > 80)
                    client = client.left(80) + QStringLiteral("...");
                const QString clientIcon = findClient(r);
                tip += QStringLiteral("<div class='layer1'>%1 ")
                           .arg(clientIcon.isEmpty() ? QString() : iconTag(QStringLiteral("clients/") + clientIcon))
                    + tipTr("Using") + QStringLiteral(": %1").arg(esc(client)) + QStringLiteral("</div>");
            }

            // Tests whether an offset is known, not its value, so an offset of zero still shows a
            // time.
            if (r.timezoneOffset()) {
                // The offset is in minutes: 330 adds 19800 seconds. The result is still marked as
                // UTC and only its date and time are read; formatTime() would move it into the
                // user's own zone.
                const QDateTime local = QDateTime::currentDateTimeUtc().addSecs(qint64(*r.timezoneOffset()) * 60);
                tip += QStringLiteral("<div class='layer1'>%1 ").arg(iconTag(QStringLiteral("kiv/time")))
                    + tipTr("Time")
                    + QStringLiteral(": %1 (%2)")
                          .arg(QLocale().toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                                  + QLocale().toString(local.time(), QLocale::ShortFormat),
                              r.timezoneOffsetString())
                    + QStringLiteral("</div>");
            }

            if (!conference_ && r.status().hasMUCItem() && r.status().mucItem().role() != XMPP::MUCItem::NoRole) {
                const XMPP::MUCItem item = r.status().mucItem();
                tip += QStringLiteral("<div class='layer2'><table cellspacing=\"0\"><tr><td>%1 </td><td>")
                           .arg(iconTag(MUCManager::affiliationIconName(item.affiliation())))
                    + QStringLiteral("<div style='white-space:pre'>")
                    + tipTr("Role: %1").arg(MUCManager::roleText(item.role(), false)) + QStringLiteral("</div>")
                    + QStringLiteral("<div style='white-space:pre'>")
                    + tipTr("Affiliation: %1").arg(MUCManager::affiliationText(item.affiliation(), false))
                    + QStringLiteral("</div></td></tr></table></div>");
            }

            if (r.status().timeStamp().isValid() && settings->showsLastStatus())
                tip += QStringLiteral("<div class='layer1'>%1 ").arg(iconTag(QStringLiteral("kiv/info")))
                    + tipTr("Last Status") + QStringLiteral(": ") + formatTime(r.status().timeStamp())
                    + QStringLiteral("</div>");

            if (!r.status().status().isEmpty()) {
                QString text = r.status().status();
                // Clipping comes first, on plain text, because a cut after the conversion could
                // land inside a tag or entity.
                if (trim)
                    text = clipStatusText(text, 200, 12);
                text = TextFormat::plainToRich(text);
                // Links exclude the other two conversions: a linkified message gets neither
                // emoticons nor legacy markup, whatever the settings say.
                if (doLinkify) {
                    text = TextFormat::linkify(text);
                } else {
                    if (settings->usesEmoticons())
                        text = TextFormat::emoticonsToIcons(text);
                    if (settings->legacyFormatting())
                        text = TextFormat::applyLegacyMarkup(text);
                }
                tip += statusMessageBlock(tipTr("Status Message"), text);
            }
        }
    } else {
        if (!lastAvailable_.isNull())
            tip += QStringLiteral("<div style='white-space:pre'>%1 ").arg(iconTag(QStringLiteral("kiv/info")))
                + tipTr("Last Available") + QStringLiteral(": ") + formatTime(lastAvailable_)
                + QStringLiteral("</div>");

        if (!presenceError_.isEmpty()) {
            // The text is not empty, so there is at least one line. The first shares the label's
            // div and each further line gets its own.
            const QStringList lines = presenceError_.split(QLatin1Char('\n'));
            tip += QStringLiteral("<div style='white-space:pre'>") + tipTr("Presence Error")
                + QStringLiteral(": %1").arg(esc(lines.first())) + QStringLiteral("</div>");
            for (int i = 1; i < lines.size(); ++i)
                tip += QStringLiteral("<div>") + esc(lines.at(i)) + QStringLiteral("</div>");
        }

        const QString last = lastUnavailableStatus().status();
        if (!last.isEmpty()) {
            // Clipped even when trim is false, unlike the status of an online resource; trim here
            // only decides whether links may be made.
            QString text = TextFormat::plainToRich(clipStatusText(last, 200, 12));
            if (!trim && doLinkify)
                text = TextFormat::linkify(text);
            tip += statusMessageBlock(tipTr("Last Status Message"), text);
        }
    }

    tip += QStringLiteral("</td></tr></table>");
    return tip + QStringLiteral("</qt>");
}

// Status messages of online resources come in full with links, and therefore without emoticons.
QString UserListItem::makeDefaultTip() const
{
    return makeTip(false, true);
}
