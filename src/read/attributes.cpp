// Elements with very many attributes, before libxml2 2.12. Its tree builder
// appends each attribute by walking the element's attribute list from the
// start, so one element with n attributes costs n * n / 2 steps (160,000
// attributes: over a minute), with no input read in between. Here the
// attributes go to the tree builder in batches: the first batch makes the
// element, each later batch makes a short-lived child element that takes the
// attributes (whose namespaces then resolve through the element), and its
// list is moved to the end of the element's list at once. From 2.12 libxml2
// keeps the list's end itself and this handler is not installed.
#include "../quax.h"

#if LIBXML_VERSION < 21200

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

// Attributes per batch: short lists to walk, few extra elements.
static const int attribute_batch = 256;

static int defaulted_in(int from, int count, int attribute_count, int defaulted_count) {
  // Defaulted attributes come last in libxml2's array.
  int first_defaulted = attribute_count - defaulted_count;
  int end = from + count;
  if (end <= first_defaulted) return 0;
  return end - (from > first_defaulted ? from : first_defaulted);
}

extern "C" void start_element_in_batches(void *context, const xmlChar *localname, const xmlChar *prefix,
                                         const xmlChar *uri, int namespace_count, const xmlChar **namespaces,
                                         int attribute_count, int defaulted_count, const xmlChar **attributes) {
  xmlParserCtxt *parser = static_cast<xmlParserCtxt *>(context);
  // A batch element sits one level deeper; near the depth limit the
  // attributes all go at once, as libxml2 would take them.
  if (attribute_count <= attribute_batch || parser->nodeNr >= 200) {
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespace_count, namespaces, attribute_count,
                          defaulted_count, attributes);
    return;
  }
  xmlNode *before = parser->node;
  xmlSAX2StartElementNs(context, localname, prefix, uri, namespace_count, namespaces, attribute_batch,
                        defaulted_in(0, attribute_batch, attribute_count, defaulted_count), attributes);
  xmlNode *element = parser->node;
  if (element == before || element == NULL) return;  // the builder failed and said so
  xmlAttr *last = element->properties;
  while (last != NULL && last->next != NULL) last = last->next;

  for (int from = attribute_batch; from < attribute_count && !parser->disableSAX; from += attribute_batch) {
    int count = attribute_count - from < attribute_batch ? attribute_count - from : attribute_batch;
    xmlSAX2StartElementNs(context, localname, prefix, uri, 0, NULL, count,
                          defaulted_in(from, count, attribute_count, defaulted_count), attributes + 5 * from);
    xmlNode *batch = parser->node;
    if (batch == element || batch == NULL) return;
    xmlAttr *moved = batch->properties;
    batch->properties = NULL;
    nodePop(parser);
    xmlUnlinkNode(batch);
    xmlFreeNode(batch);
    for (xmlAttr *attribute = moved; attribute != NULL; attribute = attribute->next) {
      attribute->parent = element;
      if (attribute->next == NULL) {
        if (last == NULL) {
          element->properties = moved;
        } else {
          last->next = moved;
          moved->prev = last;
        }
        last = attribute;
        break;
      }
    }
  }
}

#endif
