/*
 * Chooses between the file and the server implementation of a journal's reader and writer sides by
 * the address or location given, and hands each back behind the common interface.
 */
#include "journal/stores.h"

#include "journal/file/reading.h"
#include "journal/file/store.h"
#include "journal/server/reading.h"
#include "journal/server/store.h"

// The one place that tells a file from a server.
namespace journal::detail {

std::unique_ptr<ReadStore> OpenToRead(const QString &where)
{
    if (IsServerAddress(where))
        return ServerToRead(where);
    return FileToRead(where);
}

std::unique_ptr<WriteStore> ToWrite(const Location &location,
                                    std::chrono::milliseconds busyTimeout)
{
    if (location.IsServer())
        return std::make_unique<ServerStore>(*location.server);
    // The busy timeout matters only for a file; a server's store is built without it.
    return std::make_unique<Store>(location.path, busyTimeout);
}

std::unique_ptr<WriteStore> ToWriteWithPassword(const Location &location,
                                                std::chrono::milliseconds busyTimeout,
                                                const QString &password)
{
    if (location.IsServer())
        return std::make_unique<ServerStore>(*location.server, password);
    // For a file, password is not used, and the store is the one ToWrite gives.
    return ToWrite(location, busyTimeout);
}

} // namespace journal::detail
