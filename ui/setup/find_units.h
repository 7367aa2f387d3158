#pragma once
// The guide's search for units: the networks are tried on the service port
// with the same search as qbsetup-cli's discover (device/discovery.h), behind
// the progress window with its Cancel; what answered is listed in TWFU, and
// the row chosen gives the address for the guide's IP address field.
#include <string>
#include <vector>

#include "device/discovery.h"
#include "ui/kit/frames.h"
#include "ui/platform/forms.h"
#include "ui/platform/stdctrls.h"

// The units that answered, one row each: address, MAC address, firmware or
// why it refused. OK (or a double click, or Enter on a row) takes the row.
class TWFU : public TForm {
 public:
  QB_CLASS(TWFU, TForm)
  // searched: the networks as the user is told them; port: the service port.
  TWFU(TComponent* owner, const std::vector<TDiscoveredUnit>& rows, const std::string& searched,
       int port);

  TLabel* WFU_Lab_Found;
  TListView* WFU_Lvw_Units;
  TFOK* WFU_FOK;

  // The address of the row chosen when OK closed the window; empty else.
  const std::string& ChosenAddress() const { return chosen_; }

 private:
  std::vector<std::string> addresses_;
  std::string chosen_;
};

// A text of the core's that quotes what was named (a file, an
// environment variable's networks) as a message's parameter: the
// characters the markup, the parameters or the tags would take as their own
// are shown as "?".
std::string MessageParameter(std::string text);

// The environment variable that names the networks to search in place of
// this computer's interfaces ("127.0.0.0/30,10.0.0.5"): for tests, and for
// a site whose units sit in a network of their own.
inline constexpr const char* kFindNetworksVariable = "QBSETUP_FIND_NETWORKS";

// The networks a search takes: given (the demonstration's unit), else those
// of kFindNetworksVariable, else this computer's own (device/own_networks.h).
std::vector<std::string> NetworksToSearch(const std::vector<std::string>& given);

// Searches networks on port with the progress window (Cancel stops it),
// centred on owner, then lists what answered. Returns the address chosen;
// empty when the search was cancelled, found nothing (the user is told) or
// the list was closed without a choice.
std::string FindUnits(TCustomForm* owner, const std::vector<std::string>& networks, int port,
                      int timeoutMs);
