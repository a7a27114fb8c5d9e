/*
 * Writes a Lua storage module into the server's directory, then sets the two options through which
 * prosody finds and uses it, so rosters live in tables of the prosody process and end with it.
 */
#include "memoryrosterstore.h"

#include "prosodyserver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace KivoraTest {

namespace {

// A storage driver that keeps each store's values by reference: no copy, no serialisation.
// prosody lays a map store over it itself.
const char driver[] = R"lua(
local stores = {};

local keyval = {};
keyval.__index = keyval;
function keyval:get(user) return self.data[user or ""]; end
function keyval:set(user, value) self.data[user or ""] = value; return true; end
function keyval:users() return next, self.data, nil; end
function keyval:purge(user) self.data[user or ""] = nil; return true; end

local driver = {};
function driver:open(store, typ)
	if typ and typ ~= "keyval" then return nil, "unsupported-store"; end
	stores[store] = stores[store] or {};
	return setmetatable({ data = stores[store] }, keyval);
end
function driver:purge(user)
	for _, data in pairs(stores) do data[user] = nil; end
	return true;
end

module:provides("storage", driver);
)lua";

} // namespace

bool keepRostersInMemory(ProsodyServer &server)
{
    const QString folder = server.directory() + QStringLiteral("/plugins");
    QFile file(folder + QStringLiteral("/mod_storage_kivoramemory.lua"));
    // mkpath() also succeeds on an existing folder. The - 1 leaves out the literal's closing NUL,
    // which write() does not count; a short write returns false before either option is set.
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(driver) != qint64(sizeof(driver) - 1))
        return false;
    server.setConfigOption(QStringLiteral("plugin_paths"), QStringLiteral("{ \"%1\" }").arg(folder));
    // The value is a Lua table. Prosody looks for the driver kivoramemory in
    // mod_storage_kivoramemory, so this name and the file's must change together.
    server.setConfigOption(QStringLiteral("storage"), QStringLiteral("{ roster = \"kivoramemory\" }"));
    return true;
}

} // namespace KivoraTest
