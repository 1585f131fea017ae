// Tokens for the store's callers.
#include "platform/registry/caller_token.h"

#include <unistd.h>

namespace qvx::reg {

AccessToken TokenForCaller(const Store& store, std::uint32_t uid) {
    return TokenForUnixUser(uid, uid == store.OwnerUid());
}

AccessToken TokenForThisProcess(const Store& store) {
    return TokenForCaller(store, geteuid());
}

}  // namespace qvx::reg
