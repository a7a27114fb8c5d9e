#pragma once

#include <task.h>

#include <QtXml/QDomElement>

#include <functional>
#include <utility>

// Sees every stanza the client's tasks are offered before the tasks made after it do,
// and calls arrived() for each answer from "from" that matches; it takes none of them.
class ArrivalWatch : public XMPP::Task {
public:
    using Match = std::function<bool(const QDomElement &)>;

    ArrivalWatch(XMPP::Task *parent, const QString &from, std::function<void()> arrived, Match matches = {})
        : XMPP::Task(parent)
        , from_(from)
        , arrived_(std::move(arrived))
        , matches_(std::move(matches))
    {
    }

    bool take(const QDomElement &x) override
    {
        if (x.attribute(QStringLiteral("from")) == from_
            && x.attribute(QStringLiteral("type")) == QLatin1String("result") && (!matches_ || matches_(x)))
            arrived_();
        return false;
    }

private:
    QString from_;
    std::function<void()> arrived_;
    Match matches_;
};
