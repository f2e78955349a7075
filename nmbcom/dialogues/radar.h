// The radar dialogue: the menus to the current radar image packet, the choice of the next
// image file name, the capture into RADAR.TMP within 38 seconds, the hang-up and the
// conversion into the image file.
#ifndef NIMBATH_NMBCOM_DIALOGUES_RADAR_H_
#define NIMBATH_NMBCOM_DIALOGUES_RADAR_H_

#include <chrono>
#include <filesystem>
#include <string>

#include "nmbcom/startup/session.h"

namespace nimbath {

inline constexpr std::chrono::seconds kCaptureLimit{38};

// Runs the whole call and ends the program; returns only when there is no telephone number.
void RadarDialogue(Session& session);

// The image count (existing RADAR.001 to RADAR.009, plus one) and the name it gives.
int ImageCount(const std::filesystem::path& dir);
std::string ImageFileName(int image_count);

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_DIALOGUES_RADAR_H_
