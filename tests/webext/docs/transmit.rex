/* Sends the file named in the query, from this program's folder. */
parse source . . me
dir = left(me, lastpos('/', me))
r = HTTPTransmitFile(dir || query_string)
if r \== '0' then say r
