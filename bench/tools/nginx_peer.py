"""nginx as a peer server for the HTTP benchmarks: one worker in the
foreground, files under a work folder's www/, and /hello answering a fixed
body; with a certificate and key it speaks HTTP/2 over TLS instead. Also
the port helpers the benchmarks share.

The binary is Debian's `nginx` package (tools/debian-packages.txt), whose
http_v2 and ssl modules are built in."""
import os
import socket
import subprocess
import time

NGINX_CONF = """
daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 256; }}
http {{
  access_log off;
  keepalive_requests 100000;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  sendfile off;
  server {{
    listen 127.0.0.1:{port}{listen};
    root {dir}/www;
    location = /hello {{ default_type text/plain; return 200 "{body}"; }}
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_port(port):
    for _ in range(500):
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.01)
    raise SystemExit('server did not start')


def start_nginx(workdir, body='hello world\n', tls=None, tls_directives=''):
    """Starts nginx over workdir; returns (process, port). tls, a
    (certificate file, key file) pair, serves HTTP/2 over TLS, with
    tls_directives (e.g. 'ssl_session_tickets off;') added to the server."""
    port = free_port()
    os.makedirs(os.path.join(workdir, 'www'), exist_ok=True)
    conf = os.path.join(workdir, 'nginx.conf')
    listen = ''
    if tls:
        listen = (f' ssl http2;\n    ssl_certificate {tls[0]};\n    ssl_certificate_key {tls[1]};\n'
                  f'    {tls_directives}').rstrip().rstrip(';')
    with open(conf, 'w') as f:
        f.write(NGINX_CONF.format(dir=workdir, port=port, body=body.replace('\n', '\\n'),
                                  listen=listen))
    proc = subprocess.Popen(['nginx', '-p', workdir, '-c', conf],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port)
    return proc, port
