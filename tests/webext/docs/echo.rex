/* Sends the posted body back unchanged. */
body = ''
do forever
  piece = HTTPReadClient()
  if piece == '' then leave
  body = body || piece
end
call HTTPWriteClient body
