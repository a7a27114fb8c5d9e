#pragma once

class QDomElement;

// An object a plug-in registers for an IQ child namespace; it stays the plug-in's.
// Each operation returns true when it consumed the IQ.
class IqNamespaceHandler {
public:
    virtual ~IqNamespaceHandler() { }

    virtual bool onGet(int account, const QDomElement &iq) = 0;
    virtual bool onSet(int account, const QDomElement &iq) = 0;
    virtual bool onResult(int account, const QDomElement &iq) = 0;
    virtual bool onError(int account, const QDomElement &iq) = 0;
};
