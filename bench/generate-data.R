# Deterministic generator of large SDMX data messages for the data-reader
# benchmarks: `series` series of `obs` observations each, 5 key dimensions,
# 3 series attributes, TIME_PERIOD, OBS_VALUE and 1 observation attribute,
# written with the same content as SDMX-ML 2.1 StructureSpecificData, 2.1
# GenericData, SDMX-CSV 1.0 and SDMX-JSON 2.0 (series keys and attributes as
# indexes into the structure's values, TITLE among them).
# generate_data_structure() writes the SDMX-ML 2.1 structure message of that
# content (QX:DSD_BENCH).
#
#   source("bench/generate-data.R")
#   generate_data("ss.xml", "ss", series = 10000, obs = 100)
#   generate_data("data.json", "json", series = 10000, obs = 100)
#
# No clock, no random numbers: values follow from the positions. Base R only.

.data_ns <- c(
  mes = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message",
  gen = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/data/generic",
  com = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/common"
)

# The values of series i (vectorised over i).
.data_keys <- function(i) {
  list(FREQ = c("M", "Q", "A")[(i %% 3) + 1], REF_AREA = sprintf("A%03d", i %% 200),
       SECTOR = sprintf("S%02d", (i %/% 200) %% 50), ITEM = sprintf("I%d", i %% 7),
       ADJUST = c("N", "S")[(i %% 2) + 1])
}
.data_attrs <- function(i) {
  list(UNIT = c("EUR", "USD", "PC")[(i %% 3) + 1], DECIMALS = as.character(i %% 4),
       TITLE = sprintf("Series %d of the benchmark", i))
}
.data_times <- function(obs) sprintf("%d-%02d", 2000 + (seq_len(obs) - 1) %/% 12, (seq_len(obs) - 1) %% 12 + 1)
.data_values <- function(i, obs) sprintf("%.4f", 100 + (i %% 97) + seq_len(obs) / 7)
.data_status <- function(obs) c("A", "A", "A", "E", "P")[(seq_len(obs) %% 5) + 1]

generate_data <- function(path, format = c("ss", "generic", "csv", "json"), series = 10000, obs = 100, chunk = 200) {
  format <- match.arg(format)
  if (format == "json") return(generate_json(path, series, obs, chunk))
  con <- file(path, "wb")
  on.exit(close(con))
  put <- function(text) writeBin(charToRaw(paste(text, collapse = "")), con)
  times <- .data_times(obs)
  status <- .data_status(obs)
  if (format == "csv") {
    put("DATAFLOW,FREQ,REF_AREA,SECTOR,ITEM,ADJUST,TIME_PERIOD,OBS_VALUE,UNIT,DECIMALS,TITLE,OBS_STATUS\n")
  } else {
    root <- if (format == "ss") "StructureSpecificData" else "GenericData"
    put(sprintf(paste0('<?xml version="1.0" encoding="UTF-8"?>\n<mes:%s xmlns:mes="%s" xmlns:gen="%s" ',
                       'xmlns:com="%s" xmlns:ss="urn:ss"><mes:Header><mes:ID>BENCH</mes:ID>',
                       '<mes:Structure structureID="S" dimensionAtObservation="TIME_PERIOD"><com:Structure>',
                       '<Ref agencyID="QX" id="DSD_BENCH" version="1.0"/></com:Structure></mes:Structure>',
                       '</mes:Header><mes:DataSet %sstructureRef="S">\n'),
                root, .data_ns[["mes"]], .data_ns[["gen"]], .data_ns[["com"]], if (format == "ss") "ss:" else ""))
  }
  for (from in seq(0, series - 1, by = chunk)) {
    i <- from:min(series - 1, from + chunk - 1)
    keys <- .data_keys(i)
    attrs <- .data_attrs(i)
    text <- vapply(seq_along(i), function(k) {
      values <- .data_values(i[k], obs)
      if (format == "ss") {
        paste0('<Series FREQ="', keys$FREQ[k], '" REF_AREA="', keys$REF_AREA[k], '" SECTOR="', keys$SECTOR[k],
               '" ITEM="', keys$ITEM[k], '" ADJUST="', keys$ADJUST[k], '" UNIT="', attrs$UNIT[k],
               '" DECIMALS="', attrs$DECIMALS[k], '" TITLE="', attrs$TITLE[k], '">',
               paste0('<Obs TIME_PERIOD="', times, '" OBS_VALUE="', values, '" OBS_STATUS="', status, '"/>',
                      collapse = ""), "</Series>\n")
      } else if (format == "generic") {
        value <- function(id, v) paste0('<gen:Value id="', id, '" value="', v, '"/>')
        paste0("<gen:Series><gen:SeriesKey>", value("FREQ", keys$FREQ[k]), value("REF_AREA", keys$REF_AREA[k]),
               value("SECTOR", keys$SECTOR[k]), value("ITEM", keys$ITEM[k]), value("ADJUST", keys$ADJUST[k]),
               "</gen:SeriesKey><gen:Attributes>", value("UNIT", attrs$UNIT[k]),
               value("DECIMALS", attrs$DECIMALS[k]), value("TITLE", attrs$TITLE[k]), "</gen:Attributes>",
               paste0('<gen:Obs><gen:ObsDimension value="', times, '"/><gen:ObsValue value="', values,
                      '"/><gen:Attributes><gen:Value id="OBS_STATUS" value="', status,
                      '"/></gen:Attributes></gen:Obs>', collapse = ""), "</gen:Series>\n")
      } else {
        paste0("QX:DF_BENCH(1.0),", keys$FREQ[k], ",", keys$REF_AREA[k], ",", keys$SECTOR[k], ",", keys$ITEM[k],
               ",", keys$ADJUST[k], ",", times, ",", values, ",", attrs$UNIT[k], ",", attrs$DECIMALS[k], ",",
               attrs$TITLE[k], ",", status, "\n", collapse = "")
      }
    }, "")
    put(text)
  }
  if (format != "csv") put(sprintf("</mes:DataSet></mes:%s>\n", if (format == "ss") "StructureSpecificData" else "GenericData"))
  invisible(path)
}

# ---- SDMX-JSON 2.0 ------------------------------------------------------------

.json_text <- function(x) paste0('"', x, '"')
# A component: its id, key position (dimensions) and values, each written
# {"id": ...} (coded) or {"value": ...} (TITLE).
.json_component <- function(id, values, position = NULL, field = "id", roles = NULL) {
  paste0('{"id":"', id, '","name":"', id, '"',
         if (!is.null(position)) paste0(',"keyPosition":', position),
         if (!is.null(roles)) paste0(',"roles":["', roles, '"]'),
         ',"values":[', paste0('{"', field, '":', .json_text(values), '}', collapse = ","), "]}")
}

generate_json <- function(path, series, obs, chunk) {
  con <- file(path, "wb")
  on.exit(close(con))
  put <- function(text) writeBin(charToRaw(paste(text, collapse = "")), con)
  all <- seq_len(series) - 1L
  freq <- c("M", "Q", "A")
  areas <- sprintf("A%03d", 0:199)
  sectors <- sprintf("S%02d", 0:49)
  items <- sprintf("I%d", 0:6)
  adjust <- c("N", "S")
  units <- c("EUR", "USD", "PC")
  decimals <- as.character(0:3)
  status <- c("A", "E", "P")
  times <- .data_times(obs)
  dims <- paste(.json_component("FREQ", freq, 0), .json_component("REF_AREA", areas, 1),
                .json_component("SECTOR", sectors, 2), .json_component("ITEM", items, 3),
                .json_component("ADJUST", adjust, 4), sep = ",")
  attrs <- paste(.json_component("UNIT", units), .json_component("DECIMALS", decimals),
                 .json_component("TITLE", .data_attrs(all)$TITLE, field = "value"), sep = ",")
  put(c('{"meta":{"schema":"https://raw.githubusercontent.com/sdmx-twg/sdmx-json/master/data-message/tools/schemas/2.0.0/sdmx-json-data-schema.json",',
        '"id":"BENCH","prepared":"2026-01-01T00:00:00Z","sender":{"id":"QX"}},\n',
        '"data":{"structures":[{"links":[{"rel":"datastructure",',
        '"urn":"urn:sdmx:org.sdmx.infomodel.datastructure.DataStructure=QX:DSD_BENCH(1.0)"}],\n',
        '"dimensions":{"dataSet":[],"series":[', dims, '],\n"observation":[',
        .json_component("TIME_PERIOD", times, 5, roles = "TIME_PERIOD"), ']},\n',
        '"measures":{"observation":[{"id":"OBS_VALUE","name":"OBS_VALUE"}]},\n',
        '"attributes":{"dataSet":[],"dimensionGroup":[],"series":[', attrs, '],\n"observation":[',
        .json_component("OBS_STATUS", status), ']},"dataSets":[0]}],\n',
        '"dataSets":[{"structure":0,"action":"Information","series":{\n'))
  status_index <- match(.data_status(obs), status) - 1L
  obs_index <- seq_len(obs) - 1L
  for (from in seq(0, series - 1, by = chunk)) {
    i <- from:min(series - 1, from + chunk - 1)
    keys <- paste(i %% 3, i %% 200, (i %/% 200) %% 50, i %% 7, i %% 2, sep = ":")
    text <- vapply(seq_along(i), function(k) {
      paste0('"', keys[k], '":{"attributes":[', i[k] %% 3, ",", i[k] %% 4, ",", i[k], '],"observations":{',
             paste0('"', obs_index, '":[', .data_values(i[k], obs), ",", status_index, "]", collapse = ","), "}}")
    }, "")
    put(paste0(text, ifelse(i == series - 1, "\n", ",\n")))
  }
  put("}}]}}\n")
  invisible(path)
}

# The SDMX-ML 2.1 structure message of the generated data: the data
# structure QX:DSD_BENCH(1.0), its components in the order of the messages,
# none coded.
generate_data_structure <- function(path) {
  ns <- c(str = "http://www.sdmx.org/resources/sdmxml/schemas/v2_1/structure", .data_ns)
  ref <- function(id) sprintf('<str:ConceptIdentity><Ref agencyID="QX" maintainableParentID="CS_BENCH" maintainableParentVersion="1.0" id="%s"/></str:ConceptIdentity>', id)
  dims <- c("FREQ", "REF_AREA", "SECTOR", "ITEM", "ADJUST")
  attrs <- c("UNIT", "DECIMALS", "TITLE", "OBS_STATUS")
  concepts <- c(dims, "TIME_PERIOD", "OBS_VALUE", attrs)
  attached <- function(id) if (id == "OBS_STATUS") "<str:PrimaryMeasure><Ref id=\"OBS_VALUE\"/></str:PrimaryMeasure>" else
    paste0("<str:DimensionReference>", paste0('<Ref id="', dims, '"/>', collapse = ""), "</str:DimensionReference>")
  text <- paste0(
    '<?xml version="1.0" encoding="UTF-8"?>\n<mes:Structure xmlns:mes="', ns[["mes"]], '" xmlns:str="', ns[["str"]],
    '" xmlns:com="', ns[["com"]], '"><mes:Header><mes:ID>BENCH_STRUCTURE</mes:ID></mes:Header><mes:Structures>',
    '<str:Concepts><str:ConceptScheme agencyID="QX" id="CS_BENCH" version="1.0"><com:Name xml:lang="en">Bench concepts</com:Name>',
    paste0('<str:Concept id="', concepts, '"><com:Name xml:lang="en">', concepts, '</com:Name></str:Concept>', collapse = ""),
    '</str:ConceptScheme></str:Concepts><str:DataStructures>',
    '<str:DataStructure agencyID="QX" id="DSD_BENCH" version="1.0"><com:Name xml:lang="en">Bench</com:Name>',
    '<str:DataStructureComponents><str:DimensionList id="DimensionDescriptor">',
    paste0('<str:Dimension id="', dims, '" position="', seq_along(dims), '">', vapply(dims, ref, ""), '</str:Dimension>',
           collapse = ""),
    '<str:TimeDimension id="TIME_PERIOD" position="6">', ref("TIME_PERIOD"), '</str:TimeDimension></str:DimensionList>',
    '<str:AttributeList id="AttributeDescriptor">',
    paste0('<str:Attribute id="', attrs, '" assignmentStatus="Conditional">', vapply(attrs, ref, ""),
           '<str:AttributeRelationship>', vapply(attrs, attached, ""), '</str:AttributeRelationship></str:Attribute>',
           collapse = ""),
    '</str:AttributeList><str:MeasureList id="MeasureDescriptor"><str:PrimaryMeasure id="OBS_VALUE">',
    ref("OBS_VALUE"), '</str:PrimaryMeasure></str:MeasureList></str:DataStructureComponents></str:DataStructure>',
    '</str:DataStructures></mes:Structures></mes:Structure>\n')
  writeBin(charToRaw(text), path)
  invisible(path)
}
