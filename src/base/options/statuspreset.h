#pragma once

#include "status.h"

#include <QtCore/QString>

#include <optional>

class OptionsTree;

// One status preset: a named status type, message and optional priority, kept as an entry of
// the map "options.status.presets" and shared by every account of the profile.
class StatusPreset {
public:
    StatusPreset();
    StatusPreset(const QString &name, const QString &message, XMPP::Status::Type status);

    QString name() const;
    void setName(const QString &name);
    QString message() const;
    void setMessage(const QString &message);
    XMPP::Status::Type status() const;
    void setStatus(XMPP::Status::Type status);

    // Absent: the account keeps the priority it would use anyway.
    std::optional<int> priority() const;
    void setPriority(int priority);
    // Text that is not a decimal integer clears the priority.
    void setPriorityText(const QString &text);

    // Loads the preset called name; without such an entry the record stays exactly as it was.
    void fromOptions(const OptionsTree *options, const QString &name);
    // Writes into the entry of the same name, or into a new one with the lowest free number.
    void toOptions(OptionsTree *options) const;

    // Replaces the type by the one the status menus offer when the type's menu entry is switched
    // off; only this record changes, the stored preset keeps its type.
    void offeredStatus(const OptionsTree *options);

private:
    QString name_;
    QString message_;
    XMPP::Status::Type status_ = XMPP::Status::Away;
    std::optional<int> priority_;
};
