#pragma once

// Stubs (_objref_Connector, _objref_Server, _objref_Client), skeletons (POA_Connector,
// POA_Server, POA_Client) and the NET records, generated from protocol/qtv.idl into the
// build tree.
#include <qtv.hh>
