#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

namespace XMPP {

class AHCommand;
class CommandServerRegistry;
class Jid;

// A command this client offers to others. It is listed and run through the registry it
// was made with for as long as it exists.
class AHCommandServer {
public:
    explicit AHCommandServer(CommandServerRegistry *registry);
    virtual ~AHCommandServer();

    AHCommandServer(const AHCommandServer &) = delete;
    AHCommandServer &operator=(const AHCommandServer &) = delete;

    virtual QString name() const = 0;
    virtual QString node() const = 0;
    // Only the account's own resources, unless a server says otherwise.
    virtual bool isAllowed(const Jid &requester) const;
    virtual AHCommand execute(const AHCommand &command, const Jid &requester) = 0;
    virtual void cancel(const AHCommand &command);

    // Null once the registry is gone.
    CommandServerRegistry *registry() const;

private:
    QPointer<CommandServerRegistry> registry_;
};

} // namespace XMPP
