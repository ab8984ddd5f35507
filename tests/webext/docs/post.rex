/* What a POST hands the program: variables, arguments, and the body again
   through HTTPReadClient, compared byte for byte. */
body = ''
do forever
  piece = HTTPReadClient()
  if piece == '' then leave
  body = body || piece
end
say 'length' content_length 'type' content_type
say 'client_data' length(client_data) 'read' length(body) 'same' (body == client_data)
say 'args' arg() 'first' '['arg(1)']'
say 'crc' c2x(left(body, 4)) c2x(right(body, 4))
