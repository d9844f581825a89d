// The two ways the program classifies an iOS provisioning profile.
#pragma once

// Which profile list is meant.  The profile inspection only ever answers
// PROVISION_ADHOC or PROVISION_APPSTORE; PROVISION_ALL asks the profile store
// for both lists seen as one (the ad hoc names first).
enum ProvisioningTarget
{
    PROVISION_ADHOC = 0,    // device testing: the profile lists devices
    PROVISION_APPSTORE = 1, // App Store submission
    PROVISION_ALL = 2,
};

// The kind of a profile, judged by its first embedded certificate; only
// distribution profiles are imported.
enum ProvisioningType
{
    PROVISION_DEVELOPMENT = 0,
    PROVISION_DISTRIBUTION = 1,
};
