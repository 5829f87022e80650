// sans reduce on the frames of an area detector (a plan with [detector]): the runs read as
// NeXus/HDF5 frames, the ring map of the detector computed once by the integration engine with
// the plan's corrections, every run integrated into rings, and the rings normalised as corrix
// normalises spectra (in blocks of corrix's 256 points), with the outputs of the suite's runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sans/companion/plan.h"
#include "sans/formats/frame_file.h"
#include "sans/integration/ring_map.h"

namespace sans::companion {

// What the frame reader is asked for each run of the plan.
formats::FrameRequest frame_request(const DetectorPlan& detector);
// The engine's geometry and corrections of the plan (rings up to the detector's edge).
integration::Geometry frame_geometry(const Plan& plan);
integration::Corrections frame_corrections(const Plan& plan);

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

}  // namespace sans::companion
