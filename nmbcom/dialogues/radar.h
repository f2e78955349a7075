// The radar dialogue: the check of its files before dialling, the menus to the current radar
// image packet, the choice of the next image file name, the capture into RADAR.TMP within 38
// seconds, the hang-up and the conversion into the image file, which replaces nothing until
// the new image is complete.
#ifndef NIMBATH_NMBCOM_DIALOGUES_RADAR_H_
#define NIMBATH_NMBCOM_DIALOGUES_RADAR_H_

#include <chrono>
#include <filesystem>
#include <string>

#include "nmbcom/dialogues/call.h"

namespace nimbath {

inline constexpr std::chrono::seconds kCaptureLimit{38};

// Runs the whole call and ends the program; returns only when there is no telephone number.
void RadarDialogue(Call& call);

// The image count (existing RADAR.001 to RADAR.009, plus one) and the name it gives.
int ImageCount(const std::filesystem::path& dir);
std::string ImageFileName(int image_count);
// The name of the next image: the count's name, unless that names a file that is there other
// than RADAR.010; then the number after the highest of RADAR.001 to RADAR.009 that is there
// (RADAR.010 after RADAR.009). Only RADAR.010 is ever replaced.
std::string NextImageName(const std::filesystem::path& dir);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_RADAR_H_
