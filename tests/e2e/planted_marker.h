// The exit code with which a planted stand-in DLL ends the process that loaded it.
#pragma once

constexpr unsigned kPlantedMarkerExit = 0x0D11B0D1;
