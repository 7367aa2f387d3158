#pragma once
// The demonstration (QBSetup --demo): a simulated unit inside the program,
// on a free port of this computer's loopback address and on a
// pseudo-terminal when one can be had, and the guide filled in for it. The
// demonstration lives on this computer entirely: the unit's menu shows a
// loopback address, and the guide contacts no address outside the loopback
// network, whatever the unit is given or the user types.
#include <memory>

#include "sim/device.h"

class TWPG;
class TWUN;

// The running unit; null when it could not start (said on standard error).
std::unique_ptr<qbsim::SimDevice> StartDemoDevice();
// Fills the guide in for a TCP setup of the unit, offers its terminal in the
// port list, keeps the guide on loopback and its choices out of the
// settings file.
void UseDemoDevice(TWPG& wizard, const qbsim::SimDevice& device);
// The same for the Units window (QBSetup --units --demo): it searches the
// unit's address and stays on loopback.
void UseDemoDevice(TWUN& units, const qbsim::SimDevice& device);
