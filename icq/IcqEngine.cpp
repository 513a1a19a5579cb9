/*
 * Makes ICQ accounts available to the account factory and hands the core a callback that cancels
 * pending ICQ requests.
 */
#include "core/AccountFactory.h"
#include "icq/IcqAccount.h"
#include "icq/PendingRequests.h"

namespace zavrik {
namespace {

void CreateIcqAccount(const WString&, std::unique_ptr<Account>* slot) {
    *slot = std::make_unique<IcqAccount>();
}

}  // namespace

void RegisterIcqEngine() {
    RegisterAccountKind(&IsIcqProfileName, &CreateIcqAccount);
    SetPendingRequestCanceller([] { GetPendingRequests().CancelAll(); });
}

}  // namespace zavrik
