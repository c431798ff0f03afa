// Volumes are not supported yet: the next volume is always absent, so a split
// entry fails its CRC check and the run stops after it.
#include "unpack/volume_switch.h"

bool SwitchToNextVolume(ArchiveFile& archive, UnpackStream* stream, int command) {
  (void)archive;
  (void)stream;
  (void)command;
  return false;
}
