// The test session's own keyring (the keyring wrapper's), locked and
// unlocked as its user does: locking asks nothing, and unlocking takes the
// wrapper's password directly, with no prompt.
#pragma once

namespace tw::test {

bool LockKeyring();
bool UnlockKeyring();

// While it lives, the session's keyring is locked.
class LockedKeyring
{
public:
    LockedKeyring();
    ~LockedKeyring();
    LockedKeyring(const LockedKeyring&) = delete;
    LockedKeyring& operator=(const LockedKeyring&) = delete;
    // Unlocks it before the end, as the user does who answers its prompt.
    void Unlock();

private:
    bool locked = false;
};

} // namespace tw::test
