// The token a store acts with for a Unix user: the process's own user, or a socket client that
// the host identified by its peer credentials.
#pragma once

#include <cstdint>

#include "platform/registry/access_token.h"
#include "platform/registry/store.h"

namespace qvx::reg {

// TokenForUnixUser(uid), where the user who owns the store's folder is an administrator of the
// simulated machine (its private store is its own machine), and anybody else is not.
AccessToken TokenForCaller(const Store& store, std::uint32_t uid);

// The token of this process's effective user.
AccessToken TokenForThisProcess(const Store& store);

}  // namespace qvx::reg
