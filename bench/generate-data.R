# Deterministic generator of large SDMX data messages for the data-reader
# benchmarks: `series` series of `obs` observations each, 5 key dimensions,
# 3 series attributes, TIME_PERIOD, OBS_VALUE and 1 observation attribute,
# written with the same content as SDMX-ML 2.1 StructureSpecificData, 2.1
# GenericData and SDMX-CSV 1.0.
#
#   source("bench/generate-data.R")
#   generate_data("ss.xml", "ss", series = 10000, obs = 100)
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

generate_data <- function(path, format = c("ss", "generic", "csv"), series = 10000, obs = 100, chunk = 200) {
  format <- match.arg(format)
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
