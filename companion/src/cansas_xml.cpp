// The canSAS 1D XML 1.1 document, built with libxml2 and written to a memory buffer. The
// children of every element come in the order the standard's schema sets out:
//   SASentry: Title, Run, SASdata, SASsample, SASinstrument, SASprocess, SASnote
//   SASdata: Idata (Q, I, Idev, Qdev) per point
//   SASsample: ID
//   SASinstrument: name, SASsource (radiation, wavelength, wavelength_spread), SAScollimation
//   (length, aperture (size, distance)...), SASdetector (name, SDD, beam_center)
//   SASprocess: name, date, description, term..., SASprocessnote
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "sans/companion/export_formats.h"

namespace sans::companion {

namespace {

const xmlChar* x(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}
// The pointer lives only as long as the string; temporaries can be passed because libxml2 copies
// names, contents and attribute values into its own nodes.
const xmlChar* x(const std::string& text) {
  return x(text.c_str());
}

// A null text makes an element without content, for those that hold other elements. The new node
// belongs to the parent's tree at once, so no caller frees it.
xmlNodePtr child(xmlNodePtr parent, const char* name, const std::string* text = nullptr) {
  // The text is escaped by xmlNewTextChild; the namespace is the root's default one.
  xmlNodePtr node = xmlNewTextChild(parent, nullptr, x(name), text ? x(*text) : nullptr);
  if (node == nullptr) throw std::runtime_error("libxml2: cannot add an element");
  return node;
}
xmlNodePtr text_child(xmlNodePtr parent, const char* name, const std::string& text) {
  return child(parent, name, &text);
}

// The overloads for float and double turn the number into text and end here, so the unit attribute
// is set in one place.
xmlNodePtr value_child(xmlNodePtr parent, const char* name, const std::string& value,
                       const std::string& unit) {
  xmlNodePtr node = text_child(parent, name, value);
  xmlNewProp(node, x("unit"), x(unit));
  return node;
}
// A float must not go through the double form: with %.9g a stored 0.1f would read 0.100000001,
// where float_text gives the shortest text that reads back the same.
xmlNodePtr value_child(xmlNodePtr parent, const char* name, float value, const std::string& unit) {
  return value_child(parent, name, float_text(value), unit);
}
// A value of the instrument file or computed from it, with the digits a double carries.
xmlNodePtr value_child(xmlNodePtr parent, const char* name, double value, const std::string& unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return value_child(parent, name, std::string(text), unit);
}

// An absent value writes no term at all, and a null unit leaves the attribute out, as for the
// concentration.
void term(xmlNodePtr process, const char* name, const std::optional<float>& value,
          const char* unit) {
  if (!value) return;
  xmlNodePtr node = text_child(process, "term", float_text(*value));
  xmlNewProp(node, x("name"), x(name));
  if (unit != nullptr) xmlNewProp(node, x("unit"), x(unit));
}

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};

}  // namespace

// Builds the tree from the top down. Each child is appended behind its earlier siblings, so the
// order of the calls is the order of the elements in the document. The phi case is a logic_error
// and not a Refused because run_export turns it away before any spectrum is read.
std::string cansas_xml(const ExportModel& m) {
  if (m.phi) throw std::logic_error("canSAS XML holds I(Q) only");
  const Spectrum& s = m.spectrum;
  std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(x("1.0")));
  xmlNodePtr root = xmlNewNode(nullptr, x("SASroot"));
  xmlDocSetRootElement(doc.get(), root);
  xmlNsPtr ns = xmlNewNs(root, x("urn:cansas1d:1.1"), nullptr);
  // Set before the first child is made: an element created with a null namespace takes its
  // parent's, so the whole tree gets the canSAS one from here.
  xmlSetNs(root, ns);
  xmlNsPtr xsi = xmlNewNs(root, x("http://www.w3.org/2001/XMLSchema-instance"), x("xsi"));
  xmlNewProp(root, x("version"), x("1.1"));
  xmlNewNsProp(root, xsi, x("schemaLocation"),
               x("urn:cansas1d:1.1 http://www.cansas.org/formats/1.1/cansas1d.xsd"));

  xmlNodePtr entry = child(root, "SASentry");
  text_child(entry, "Title", m.title);
  text_child(entry, "Run", m.run);

  xmlNodePtr data = child(entry, "SASdata");
  const std::string unit = xml_intensity_unit(m);
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    // rows holds the indices of the points to write, while qdev runs parallel to rows. With rows 0
    // and 2, the second pass writes x[2] with qdev[1].
    const std::size_t i = m.rows[k];
    xmlNodePtr point = child(data, "Idata");
    value_child(point, "Q", s.x[i], "1/A");
    value_child(point, "I", s.y[i], unit);
    value_child(point, "Idev", s.error[i], unit);
    if (!m.qdev.empty()) value_child(point, "Qdev", static_cast<float>(m.qdev[k]), "1/A");
  }

  xmlNodePtr sample = child(entry, "SASsample");
  text_child(sample, "ID", m.title);

  xmlNodePtr instrument = child(entry, "SASinstrument");
  text_child(instrument, "name", "SANS instrument");
  xmlNodePtr source = child(instrument, "SASsource");
  text_child(source, "radiation", "neutron");
  if (m.wavelength) value_child(source, "wavelength", *m.wavelength, "A");
  // The instrument file gives the spread as a fraction, so it needs the wavelength to become a
  // length: 0.10 at 6 angstrom is written as 0.6.
  if (m.instrument && m.wavelength) {
    // The full width at half maximum of the band, in the units of the wavelength.
    value_child(source, "wavelength_spread",
                m.instrument->wavelength_spread * static_cast<double>(*m.wavelength), "A");
  }
  xmlNodePtr collimation = child(instrument, "SAScollimation");
  if (m.instrument) {
    const Instrument& in = *m.instrument;
    value_child(collimation, "length", in.collimation_length, "m");
    const std::pair<const char*, double> apertures[] = {{"source_aperture", in.source_aperture},
                                                        {"sample_aperture", in.sample_aperture}};
    for (const auto& [name, diameter] : apertures) {
      xmlNodePtr aperture = child(collimation, "aperture");
      xmlNewProp(aperture, x("name"), x(name));
      xmlNewProp(aperture, x("type"), x("pinhole"));
      xmlNodePtr size = child(aperture, "size");
      // A pinhole is round, so its one diameter stands for both x and y.
      value_child(size, "x", diameter, "mm");
      value_child(size, "y", diameter, "mm");
    }
  }
  xmlNodePtr detector = child(instrument, "SASdetector");
  text_child(detector, "name", "detector");
  if (m.distance) value_child(detector, "SDD", *m.distance, "m");
  // The element appears when either coordinate is known, and then holds just the known ones.
  if (m.x0 || m.y0) {
    xmlNodePtr centre = child(detector, "beam_center");
    if (m.x0) value_child(centre, "x", *m.x0, "cm");
    if (m.y0) value_child(centre, "y", *m.y0, "cm");
  }

  xmlNodePtr process = child(entry, "SASprocess");
  text_child(process, "name", m.suite);
  if (m.date_iso) text_child(process, "date", *m.date_iso);
  text_child(process, "description", "reduced by the programs of the suite; " + m.origin_text);
  term(process, "monitor", m.monitor, "counts");
  term(process, "counting_time", m.counting_time, "s");
  term(process, "prefactor", m.prefactor, "1");
  term(process, "concentration", m.concentration, nullptr);
  {
    // Item 5 counted from 0, the header's date as its own text, kept even when date_iso is empty.
    // term takes numbers, so the attribute is set by hand.
    xmlNodePtr date = text_child(process, "term", header_item(s, 5));
    xmlNewProp(date, x("name"), x("header_date"));
  }
  if (m.instrument) {
    term(process, "ring_width", m.ring_width, "cm");
    xmlNodePtr blur = text_child(process, "term",
                                 float_text(static_cast<float>(m.instrument->detector_resolution)));
    xmlNewProp(blur, x("name"), x("detector_resolution"));
    xmlNewProp(blur, x("unit"), x("mm"));
  }
  text_child(process, "SASprocessnote", m.note);

  text_child(entry, "SASnote", m.note);

  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &buffer, &size, "UTF-8", 1);
  if (buffer == nullptr) throw std::runtime_error("libxml2: cannot write the document");
  // libxml2 allocated the buffer: it is copied with its reported size, then given back through
  // xmlFree, not delete.
  std::string out(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
  xmlFree(buffer);
  return out;
}

}  // namespace sans::companion
