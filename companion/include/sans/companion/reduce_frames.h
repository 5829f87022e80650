// sans reduce on the frames of an area detector (a plan with [detector]): the runs read as
// NeXus/HDF5 frames, the ring map of the detector computed once by the integration engine with
// the plan's corrections, every run integrated into rings, and the rings normalised as corrix
// normalises spectra (in blocks of corrix's 256 points), with the outputs of the suite's runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sans/companion/export_formats.h"
#include "sans/companion/plan.h"
#include "sans/companion/reduce_outputs.h"
#include "sans/formats/frame_file.h"
#include "sans/integration/ring_map.h"

namespace sans::companion {

// What the frame reader is asked for each run of the plan.
formats::FrameRequest frame_request(const DetectorPlan& detector);
// The engine's geometry and corrections of the plan (rings up to the detector's edge).
integration::Geometry frame_geometry(const Plan& plan);
integration::Corrections frame_corrections(const Plan& plan);

// A centre the plan asks to be found (`centre = "find"` on `find_run`, the first run of the
// first sample that can be reduced, or `centre = { direct = "RUN" }`) found on the frame, as
// sans centre finds it, and put in the plan in cm from the centre of pixel (0, 0). The direct
// beam is looked for without the plan's mask, which usually covers the beam stop. Throws
// Refused naming the run when no centre is found. A centre given as [X0, Y0] is left as it is.
void find_frame_centre(Plan& plan, const std::string& find_run);

// One sample to reduce and where its outputs go (empty paths: not asked), or why it cannot be.
struct FrameJob {
  SamplePlan sample;
  std::string fault;
  std::filesystem::path nxcansas, xml, csv, plan;
};

// Reduces the samples on `threads` threads (0: the idle cores, at least half the cores) and
// reports as sans reduce does; returns the exit status (1 when any sample failed). Throws
// Refused when what the samples share cannot be had (a shared run, the mask, the geometry).
int reduce_frames(const Plan& plan, std::vector<FrameJob>& jobs, bool force, bool quiet,
                  unsigned threads, const std::string& command);

// One sample reduced from frames: the measured points of every block in one model, and the
// provenance its files would carry.
struct FrameSample {
  std::string name, title;
  ExportModel model;
  Provenance provenance;
};
// Every sample of the plan reduced as reduce_frames reduces it, in the plan's order, kept in
// memory (nothing is written; the centre is taken as it stands in the plan). Throws Refused
// when what the samples share cannot be had, or naming the first sample that fails.
std::vector<FrameSample> reduce_frames_in_memory(const Plan& plan, unsigned threads,
                                                 const std::string& command);

}  // namespace sans::companion
