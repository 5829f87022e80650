// The plan of sans reduce: what a plan is refused for (with its file, line and key), the
// defaults it is given, the plan as used written back and read again, and the table of runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/plan.h"

namespace sans::companion {
namespace {

const std::string kRegrouping =
    "[regrouping]\ncentre = [32.153, 31.902]\nring_width = 0.5\ndistance = 5\nwavelength = 6\n";
const std::string kSample =
    "[[sample]]\nname = \"spheres\"\nruns = [\"ZI0504.DAT\", \"ZI0505.DAT\"]\ntransmission = 0.84\n";

// The plan is parsed from memory, and "dir/plan.toml" need not exist; it serves as the name in the
// messages.
std::string refusal(const std::string& text) {
  try {
    parse_plan("dir/plan.toml", text);
  } catch (const Refused& e) {
    return e.what();
  }
  // No expected message occurs in this text, so a plan that is wrongly accepted fails its case.
  return "(accepted)";
}

TEST(Plan, RefusalsNameTheFileTheLineAndTheKey) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"TOML syntax", "[regrouping]\ncentre = [1, 2\n", "dir/plan.toml:2: not TOML"},
      {"wrong type", kRegrouping + "tilt = \"none\"\n",
       "dir/plan.toml:6: [regrouping] tilt: expected a number, not a string"},
      {"unknown key", kRegrouping + "colour = 3\n", "dir/plan.toml:6: [regrouping] colour: unknown key"},
      {"unknown table", kRegrouping + "[outputs]\ndirectory = \"x\"\n",
       "dir/plan.toml:6: outputs: unknown key"},
      {"missing key", "[regrouping]\ncentre = [1, 2]\nring_width = 0.5\nwavelength = 6\n",
       "dir/plan.toml:1: [regrouping] distance: missing"},
      {"missing regrouping", kSample, "[regrouping]: missing"},
      {"centre of one number", "[regrouping]\ncentre = [1]\nring_width = 0.5\ndistance = 5\n"
                               "wavelength = 6\n",
       "dir/plan.toml:2: [regrouping] centre: expected [X0, Y0]"},
      {"centre text", "[regrouping]\ncentre = \"middle\"\nring_width = 0.5\ndistance = 5\n"
                      "wavelength = 6\n",
       "centre: the only text value is \"find\""},
      {"zero distance", "[regrouping]\ncentre = [1, 2]\nring_width = 0.5\ndistance = 0\n"
                        "wavelength = 6\n",
       "dir/plan.toml:4: [regrouping] distance: must be greater than 0"},
      {"wedge key", kRegrouping + "wedges = [{ phi = 0, opening = 30 }]\n",
       "[regrouping] wedges.width: missing"},
      {"transmission above 1", kRegrouping + kSample + "thickness = 1\n" +
                                   "[output]\n" + "report = true\n" +
                                   "[normalisation]\nwater = [\"W\"]\nwater_transmission = 1.2\n",
       "dir/plan.toml:15: [normalisation] water_transmission: a transmission lies in 0 < T <= 1"},
      {"water without transmission", kRegrouping + "[normalisation]\nwater = [\"W\"]\n",
       "[normalisation] water_transmission: missing"},
      {"transmission without runs", kRegrouping + "[normalisation]\nbackground_transmission = 0.8\n",
       "background_transmission: given without any background run"},
      {"empty cell without water",
       kRegrouping + "[normalisation]\nempty_cell = [\"E\"]\nempty_cell_transmission = 0.9\n",
       "empty_cell: an empty cell is subtracted from the water"},
      {"eleven runs", kRegrouping + "[normalisation]\ncadmium = [" +
                          "\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\"]\n",
       "cadmium: 11 runs; corrix sums at most 10 per list"},
      {"runs not strings", kRegrouping + "[[sample]]\nname = \"a\"\nruns = [504]\ntransmission = 1\n",
       "dir/plan.toml:8: [[sample]] runs: expected an array of strings; an element is a number"},
      {"sample without transmission", kRegrouping + "[[sample]]\nname = \"a\"\nruns = [\"R\"]\n",
       "dir/plan.toml:6: [[sample]] transmission: missing"},
      {"two samples of one name", kRegrouping + kSample + kSample,
       "[[sample]] name: a second sample of this name"},
      {"a name with a slash", kRegrouping + "[[sample]]\nname = \"../x\"\nruns = [\"R\"]\n"
                                            "transmission = 1\n",
       "[[sample]] name: not a file name"},
      {"unknown format", kRegrouping + "[output]\nformats = [\"nxcansas\", \"pdf\"]\n",
       "[output] formats: unknown format \"pdf\""},
      {"boolean as text", kRegrouping + "[output]\ntwo_d = \"yes\"\n",
       "dir/plan.toml:7: [output] two_d: expected true or false, not a string"},
  };
  for (const Case& c : cases) {
    // The message may match anywhere, so some cases leave out the path and line and check the key
    // and the reason alone.
    EXPECT_NE(refusal(c.text).find(c.message), std::string::npos)
        << c.what << ": " << refusal(c.text);
  }
}

TEST(Plan, DefaultsAreFilledIn) {
  const Plan plan = parse_plan("dir/plan.toml", kRegrouping + kSample);
  // The base is the directory part of the plan's path; plan_path below joins relative names to it.
  EXPECT_EQ(plan.base, "dir");
  EXPECT_EQ(plan.regrouping.centre.kind, CentrePlan::Kind::given);
  EXPECT_EQ(plan.regrouping.centre.x0, 32.153);
  EXPECT_EQ(plan.regrouping.tilt, 0);
  EXPECT_EQ(plan.regrouping.prefactor, 1);
  EXPECT_TRUE(plan.regrouping.mask.empty());
  EXPECT_FALSE(plan.instrument);
  EXPECT_TRUE(plan.normalisation.water.runs.empty());
  EXPECT_EQ(plan.normalisation.factor, 1);
  EXPECT_EQ(plan.normalisation.incoherent, 0);
  EXPECT_EQ(plan.normalisation.background.thickness, 1);
  ASSERT_EQ(plan.samples.size(), 1u);
  EXPECT_EQ(plan.samples[0].thickness, 1);
  EXPECT_EQ(plan.samples[0].concentration, 1);
  // The origin of a sample is the plan's path and the line of its [[sample]] header, the sixth
  // here.
  EXPECT_EQ(plan.samples[0].origin, "dir/plan.toml:6");
  EXPECT_EQ(plan.output.directory, "reduced");
  EXPECT_EQ(plan.output.formats, std::vector<std::string>{"nxcansas"});
  EXPECT_TRUE(plan.output.two_d);
  EXPECT_TRUE(plan.output.report);
  // A relative run name is taken from the plan's directory, not from the working directory; an
  // absolute one is left as it is.
  EXPECT_EQ(plan_path(plan, "ZI0504.DAT"), "dir/ZI0504.DAT");
  EXPECT_EQ(plan_path(plan, "/data/ZI0504.DAT"), "/data/ZI0504.DAT");
}

// The type of `centre` selects the kind: an array of two numbers is given, the text "find" is
// searched for, and a table names a direct beam run.
TEST(Plan, TheCentreIsGivenFoundOrTakenFromADirectBeam) {
  const std::string rest = "ring_width = 0.5\ndistance = 5\nwavelength = 6\n";
  const Plan find = parse_plan("p.toml", "[regrouping]\ncentre = \"find\"\n" + rest);
  EXPECT_EQ(find.regrouping.centre.kind, CentrePlan::Kind::find);
  const Plan direct =
      parse_plan("p.toml", "[regrouping]\ncentre = { direct = \"ZI0499.DAT\" }\n" + rest);
  EXPECT_EQ(direct.regrouping.centre.kind, CentrePlan::Kind::direct);
  EXPECT_EQ(direct.regrouping.centre.direct, "ZI0499.DAT");
  // A table with another key is refused for the missing `direct`, at the line of `centre`.
  EXPECT_NE(refusal("[regrouping]\ncentre = { beam = \"Z\" }\n" + rest).find("plan.toml:2: [regrouping] centre.direct: missing"),
            std::string::npos);
}

// Parses a full plan, writes it with plan_toml, parses the result and compares the two. A key that
// the writer forgets would come back as its default.
TEST(Plan, ThePlanAsUsedReadsBackAsTheSamePlan) {
  // The values differ from the defaults checked above, such as tilt 1.25 against 0 and two_d false
  // against true, so that a lost key shows. When a key is added to the plan, give it a value here
  // that is not its default.
  const std::string text = kRegrouping + "tilt = 1.25\nprefactor = 0.1\nmask = \"/d/BEAMSTOP\"\n" +
                           "wedges = [{ phi = 10.5, width = 30 }, { phi = 100, width = 20 }]\n" +
                           "[instrument]\nwavelength_spread = 0.1\nsource_aperture = 30\n" +
                           "sample_aperture = 10\ncollimation_length = 5\n" +
                           "[normalisation]\ncadmium = [\"/d/C\"]\nwater = [\"/d/W\"]\n" +
                           "water_transmission = 0.52\nempty_cell = [\"/d/E\"]\n" +
                           "empty_cell_transmission = 0.92\nbackground = [\"/d/B\"]\n" +
                           "background_transmission = 0.85\nbackground_thickness = 2\n" +
                           "factor = 1.5\nwater_factor = 0.9\nbackground_factor = 1.1\n" +
                           "incoherent = 0.02\n" +
                           "[[sample]]\nname = \"s\"\nruns = [\"/d/S1\", \"/d/S2\"]\n" +
                           "transmission = 0.84\nthickness = 2\nconcentration = 0.5\n" +
                           "title = \"SPHERES \\\"R40\\\"\"\n" +
                           "[output]\ndirectory = \"/out\"\nformats = [\"csv\", \"suite\"]\n" +
                           "two_d = false\nreport = false\n";
  const Plan plan = parse_plan("/d/plan.toml", text);
  const std::string written = plan_toml(plan, plan.samples[0], {"a comment"});
  // Read under another directory on purpose. The paths in the plan are absolute, so they must come
  // back unchanged whatever the base is.
  const Plan again = parse_plan("/elsewhere/used.toml", written);
  const RegroupingPlan &a = plan.regrouping, &b = again.regrouping;
  EXPECT_EQ(b.centre.x0, a.centre.x0);
  EXPECT_EQ(b.centre.y0, a.centre.y0);
  EXPECT_EQ(b.tilt, a.tilt);
  EXPECT_EQ(b.prefactor, a.prefactor);
  EXPECT_EQ(b.mask, "/d/BEAMSTOP");
  ASSERT_EQ(b.wedges.size(), 2u);
  EXPECT_EQ(b.wedges[0].phi, 10.5);
  EXPECT_EQ(b.wedges[1].width, 20);
  // Tested with ASSERT since the next line dereferences the optional.
  ASSERT_TRUE(again.instrument);
  EXPECT_EQ(again.instrument->source_aperture, 30);
  const NormalisationPlan &n = plan.normalisation, &m = again.normalisation;
  EXPECT_EQ(m.cadmium, n.cadmium);
  EXPECT_EQ(m.water.transmission, n.water.transmission);
  EXPECT_EQ(m.empty_cell.runs, n.empty_cell.runs);
  EXPECT_EQ(m.background.thickness, 2);
  EXPECT_EQ(m.factor, 1.5);
  EXPECT_EQ(m.water_factor, 0.9);
  EXPECT_EQ(m.background_factor, 1.1);
  EXPECT_EQ(m.incoherent, 0.02);
  ASSERT_EQ(again.samples.size(), 1u);
  EXPECT_EQ(again.samples[0].runs, plan.samples[0].runs);
  // The quotes inside the title must be escaped again on writing, or the written text would not
  // parse.
  EXPECT_EQ(again.samples[0].title, "SPHERES \"R40\"");
  EXPECT_EQ(again.samples[0].concentration, 0.5);
  EXPECT_EQ(again.output.directory, "/out");
  EXPECT_EQ(again.output.formats, plan.output.formats);
  EXPECT_FALSE(again.output.two_d);
  EXPECT_FALSE(again.output.report);
  // The comments passed to plan_toml come first in the text, as lines starting with "# ".
  EXPECT_EQ(written.rfind("# a comment\n", 0), 0u);
}

// A bad row is returned with its fault and no sample, so the good rows stay usable; a bad header
// or an empty table refuses the whole table.
TEST(Plan, ATableGivesOneSamplePerRowAndNamesTheBadOnes) {
  // Eight lines: the header, six rows with content and one empty line. Runs in one field are split
  // at blanks, and the quoted title holds a comma that must not split it.
  const std::string table =
      "name,runs,transmission,thickness,title\r\n"
      "a,ZI0504.DAT ZI0505.DAT,0.84,1,\"SPHERES, R40\"\r\n"
      "b,ZI0506.DAT,1.5,1,x\r\n"
      "\r\n"
      "c,,0.8,1,x\r\n"
      "d,ZI0507.DAT,0.7,,\r\n"
      "e,ZI0508.DAT,abc,1,x\r\n"
      "f,ZI0509.DAT,0.7\r\n";
  const std::vector<TableRow> rows = parse_run_table("runs.csv", table);
  ASSERT_EQ(rows.size(), 6u);
  ASSERT_TRUE(rows[0].sample);
  EXPECT_EQ(rows[0].sample->runs, (std::vector<std::string>{"ZI0504.DAT", "ZI0505.DAT"}));
  EXPECT_EQ(rows[0].sample->title, "SPHERES, R40");
  // Rows are counted from 1 at the first line after the header.
  EXPECT_EQ(rows[0].sample->origin, "runs.csv row 1");
  EXPECT_FALSE(rows[1].sample);
  EXPECT_NE(rows[1].fault.find("transmission"), std::string::npos);
  EXPECT_EQ(rows[2].row, 4);  // the empty line is skipped but counted
  EXPECT_NE(rows[2].fault.find("runs: 0 runs"), std::string::npos);
  ASSERT_TRUE(rows[3].sample);
  EXPECT_EQ(rows[3].sample->thickness, 1);  // an empty optional field takes the default
  EXPECT_NE(rows[4].fault.find("\"abc\" is not a number"), std::string::npos);
  // The last row stops after the transmission: 3 fields against the 5 of the header, which is a
  // fault even though the fields left out are optional.
  EXPECT_NE(rows[5].fault.find("3 fields"), std::string::npos);

  // Faults of the table as a whole, which throw instead of giving rows: a required column missing,
  // an unknown column, and no text at all.
  for (const auto& [text, message] :
       std::vector<std::pair<std::string, std::string>>{
           {"name,runs\n", "no column \"transmission\""},
           {"name,runs,transmission,colour\n", "unknown column \"colour\""},
           {"", "an empty table"}}) {
    try {
      parse_run_table("runs.csv", text);
      ADD_FAILURE() << text << " accepted";
    } catch (const Refused& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sans::companion
